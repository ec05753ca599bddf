// The servers of velkor-cli for editors, each speaking its protocol over
// standard input and output until its client ends the session:
//
//   velkor-cli --lsp   the language server: the check's errors and
//                      warnings as the text changes, hover, completion,
//                      the labels (definition, references, rename,
//                      symbols) and the blocks' folding
//
// They live in frontend/lsp/ and are front ends: they use the core as
// velkor-cli does, and only velkor-cli's option parsing calls them. Each
// returns the program's exit status.
#pragma once

namespace vk {

int RunLanguageServer();

} // namespace vk
