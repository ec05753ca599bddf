// Writes the hover texts of the command words from the language reference:
// for each "#### `@word`" section, the form (the first code span below the
// heading) and the first sentence of the paragraph after the form, as the
// table of reference.h. Run by the build:
//
//   makereference docs/language.md reference.cpp
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The first sentence: up to the first full stop that ends a word and is
// followed by a blank or the end.
std::string FirstSentence(const std::string& text) {
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '.' && text[i - 1] != ' ' && text[i - 1] != '.' && (i + 1 == text.size() || text[i + 1] == ' '))
            return text.substr(0, i + 1);
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: makereference LANGUAGE.md OUTPUT\n", stderr);
        return 2;
    }
    std::ifstream doc(argv[1]);
    if (!doc) {
        fprintf(stderr, "makereference: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from docs/language.md by makereference; do not edit.\n"
           "#include \"frontend/lsp/reference.h\"\n\nnamespace vk::lsp {\n\nconst Reference References[] = {\n";
    enum { None, Form, Gap, Sentence } state = None;
    std::string word, form, sentence;
    auto flush = [&] {
        if (!word.empty() && !form.empty())
            out << "{" << Quoted(word) << ", " << Quoted(form) << ", " << Quoted(FirstSentence(sentence)) << "},\n";
        word.clear();
        form.clear();
        sentence.clear();
        state = None;
    };
    bool fenced = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            if (state == Sentence) state = None;
            continue;
        }
        if (fenced) continue;
        if (line.rfind("#", 0) == 0) {
            flush();
            const std::string heading = "#### `@";
            if (line.rfind(heading, 0) == 0) {
                size_t end = line.find('`', heading.size());
                if (end != std::string::npos) {
                    word = line.substr(heading.size() - 1, end - heading.size() + 1);
                    state = Form;
                }
            }
            continue;
        }
        if (state == Form) {
            size_t open = line.find('`');
            size_t close = open == std::string::npos ? open : line.find('`', open + 1);
            if (close != std::string::npos) {
                form = line.substr(open + 1, close - open - 1);
                state = Gap;
            }
        } else if (state == Gap && !line.empty()) {
            state = Sentence;
        }
        if (state == Sentence) {
            if (line.empty()) {
                state = None;
                continue;
            }
            if (!sentence.empty()) sentence += ' ';
            sentence += line;
        }
    }
    flush();
    out << "};\n\nconst int ReferenceCount = int(sizeof References / sizeof References[0]);\n\n} // namespace vk::lsp\n";
    std::ofstream file(argv[2], std::ios::binary);
    file << out.str();
    return file ? 0 : 1;
}
