// The least a run can cost: every script named on the command line read and
// copied into its temporary file with one write per line, then renamed over
// the script. The bench times the tool against this.
//
//     tessam_io_floor SCRIPT...
//     tessam_io_floor --list FILE     (one path a line)
//
// A large tree's paths overflow the command line, hence the list file.

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
        std::ifstream list(argv[2]);
        if (!list) {
            return 1;
        }
        for (std::string path; std::getline(list, path);) {
            if (!path.empty()) {
                paths.push_back(path);
            }
        }
    } else {
        paths.assign(argv + 1, argv + argc);
    }
    std::vector<char> chunk(64 * 1024);
    for (const std::string& path : paths) {
        std::string temporary = path + ".tessam.tempfile";
        int in = open(path.c_str(), O_RDONLY);
        int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            return 1;
        }
        std::string line;
        ssize_t got;
        while ((got = read(in, chunk.data(), chunk.size())) > 0) {
            const char* next = chunk.data();
            const char* end = next + got;
            while (next < end) {
                const char* feed = static_cast<const char*>(std::memchr(next, '\n', end - next));
                const char* stop = feed ? feed + 1 : end;
                line.append(next, stop);
                next = stop;
                if (feed) {
                    if (write(out, line.data(), line.size()) < 0) {
                        return 1;
                    }
                    line.clear();
                }
            }
        }
        if (!line.empty() && write(out, line.data(), line.size()) < 0) {
            return 1;
        }
        close(in);
        if (close(out) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}
