#pragma once
// The label-care commands of markora-dataset: `labels stats|rename|merge|undo` and `lint`.
#include <CLI/CLI.hpp>

#include <memory>

namespace markora {

class LabelCareCommands
{
public:
    /// Adds the commands and their options to `app`.
    explicit LabelCareCommands(CLI::App& app);
    ~LabelCareCommands();

    /// True when the parsed command line chose one of them.
    bool chosen() const;
    /// Runs the chosen command with the command line it was parsed from; returns the exit status.
    int run(int argc, char** argv) const;

private:
    struct Options;
    std::unique_ptr<Options> _o;
};

} // namespace markora
