#pragma once
// Captures what the program writes to standard error (the log) while the capture is alive.
#include <cstdio>
#include <string>
#include <unistd.h>

namespace markora::test {

class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        _file = std::tmpfile();
        _saved = dup(fileno(stderr));
        dup2(fileno(_file), fileno(stderr));
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// Ends the capture and returns everything written during it.
    std::string text()
    {
        restore();
        std::rewind(_file);
        std::string out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, _file)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, fileno(stderr));
        close(_saved);
        _saved = -1;
    }

    std::FILE* _file = nullptr;
    int _saved = -1;
};

} // namespace markora::test
