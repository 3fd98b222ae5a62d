#include "app/run_main.h"
#include "rewrite/preview_file.h"

int main(int argc, char** argv) {
    return tessam::runMain(argc, argv, {tessam::previewFile, tessam::printPreviewSummary});
}
