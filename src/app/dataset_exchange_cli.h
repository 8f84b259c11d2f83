#pragma once
// The exchange-format parts of markora-dataset: `export --format coco|voc|yolo`, `import` and
// `merge-coco`. The main file registers them and hands the run over when one of them is chosen.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace markora {

struct ExchangeCli
{
    // export
    std::string format = "labelimages";
    std::string task = "detect";
    double line_width = 0;
    int jobs = 0;
    std::string shard;
    std::string voc_images = "jpeg";
    double frame_rate = 0;
    double val_fraction = 0;
    // import
    std::string import_format;
    std::string source;
    std::string import_out;
    bool with_image_data = false;
    std::string images;
    // merge-coco
    std::vector<std::string> merge_inputs;
    std::string merge_out;

    CLI::App* importer = nullptr;
    CLI::App* merger = nullptr;
    CLI::Option* line_width_option = nullptr;
    std::vector<CLI::Option*> exchange_only; ///< options that mean nothing to the labelimages export
};

/// Adds --format, --task, --line-width, --jobs, --shard, --val-fraction and --voc-images to the export subcommand.
void add_exchange_export_options(CLI::App* exporter, ExchangeCli& cli);
/// Adds the import and merge-coco subcommands.
void add_exchange_subcommands(CLI::App& app, ExchangeCli& cli);

/// True when the parsed command is one this file runs (an exchange export, import, merge-coco).
bool is_exchange_command(const CLI::App* exporter, const ExchangeCli& cli);
/// Runs it; returns the exit status (0, 1 failed files, 2 bad command line, 3 dropped shapes).
int run_exchange_command(
    const std::vector<std::string>& files, const std::string& out, const std::string& labels, const ExchangeCli& cli);

} // namespace markora
