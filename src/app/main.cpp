// Process entry: hands the embedded page over to start-up.
#include "app/page_assets.h"
#include "app/run.h"

int main(int argc, char** argv) { return quorvel::run(argc, argv, quorvel::embedded_page_assets()); }
