// Process entry: hands the embedded page over to start-up; before any library starts, the check
// that a thread can be had.
#include "app/page_assets.h"
#include "app/run.h"
#include "app/thread_probe.h"

[[gnu::section(".preinit_array"), gnu::used]] static void (*const probe_threads)(int, char**, char**) =
    quorvel::refuse_start_without_a_thread;

int main(int argc, char** argv) { return quorvel::run(argc, argv, quorvel::embedded_page_assets()); }
