// test_support.h -- helpers of the setup's unit tests: a temporary directory,
// captured standard output, standard input fed from a text, and driver state
// set from an argument list.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup.h"

namespace setup_test {

// A directory under /tmp, removed with everything in it at the end of scope.
struct TempDir {
    std::string path;
    explicit TempDir(const char* name = "qensetup-test") {
        std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        if (made) path = made;
    }
    ~TempDir() {
        if (!path.empty()) {
            std::string command = "rm -rf '" + path + "'";
            if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path.c_str());
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

// Sends standard output to a file while alive; Text() gives what was written.
class CapturedStdout {
  public:
    CapturedStdout() {
        fflush(stdout);
        saved_ = dup(1);
        file_ = tmpfile();
        dup2(fileno(file_), 1);
    }
    ~CapturedStdout() { Restore(); }
    std::string Text() {
        Restore();
        std::string text;
        rewind(file_);
        for (int c; (c = fgetc(file_)) != EOF;)
            text += char(c);
        return text;
    }

  private:
    void Restore() {
        if (saved_ < 0) return;
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// Makes standard input read text (then end of input) while alive.
class FedStdin {
  public:
    explicit FedStdin(const std::string& text) {
        // A test program started with standard input closed gets /dev/null
        // there first, so that no file of ours takes descriptor 0.
        if (fcntl(0, F_GETFD) < 0) open("/dev/null", O_RDONLY);
        saved_ = dup(0);
        FILE* feed = tmpfile();
        fwrite(text.data(), 1, text.size(), feed);
        fflush(feed);
        rewind(feed);
        dup2(fileno(feed), 0);
        fclose(feed);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ~FedStdin() {
        __fpurge(stdin);
        clearerr(stdin);
        dup2(saved_, 0);
        close(saved_);
    }
    // What standard input still holds, buffered or not.
    std::string Rest() {
        std::string rest;
        for (int c; (c = fgetc(stdin)) != EOF;)
            rest += char(c);
        return rest;
    }

  private:
    int saved_ = -1;
};

// Sets argnum and args from a list (the program name is added) and the mode;
// the strings live as long as the record.
struct Arguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    Arguments(const std::vector<std::string>& list, int mode) : texts{"qensetup"} {
        texts.insert(texts.end(), list.begin(), list.end());
        for (std::string& t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
        argnum = int32_t(texts.size());
        args = pointers.data();
        unattended = mode;
        yes[0] = 'y';
        yes[1] = '\0';
    }
    ~Arguments() {
        argnum = 0;
        args = nullptr;
        unattended = 0;
    }
};

} // namespace setup_test
