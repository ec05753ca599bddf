// A small file system of a test's own, for the faults of a full disk: a
// tmpfs of a few KiB mounted on a fresh directory, unmounted and removed
// again when the test is done. Mounting needs root; elsewhere Mounted()
// is false and why says so, for the test's skip message.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vk::test {

class SmallDisk {
public:
    explicit SmallDisk(int kib) {
        if (geteuid() != 0) {
            why = "a full disk needs a tmpfs mount, which needs root";
            return;
        }
        char pattern[] = "/tmp/velkor-disk-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            why = "no directory to mount on";
            return;
        }
        path = pattern;
        std::string options = "size=" + std::to_string(kib) + "k";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why = "tmpfs cannot be mounted here";
            rmdir(path.c_str());
            path.clear();
            return;
        }
        mounted = true;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
        if (!path.empty()) rmdir(path.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted; }
    std::string Path(const std::string& name) const { return path + "/" + name; }

    // The names in it, sorted ("." and ".." left out).
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        FILE* p = popen(("ls -A '" + path + "'").c_str(), "r");
        if (p == nullptr) return names;
        char line[4096];
        while (fgets(line, sizeof line, p) != nullptr) {
            std::string name = line;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            names.push_back(name);
        }
        pclose(p);
        return names;
    }

    std::string path;
    std::string why;

private:
    bool mounted = false;
};

} // namespace vk::test
