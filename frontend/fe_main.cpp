// The program's entry: the suite's checks and the version it starts with, then start-up, the
// main loop and the orderly exit, each in the file of its job.
#include "frontend/fe_main.h"

#include <memory>
#include <new>

// Checks a suite against the frontend's limits, builds the app state on the heap and carries one
// run from its options to its exit status. The two suite entries share run_suite and differ in how
// the audio is let go at the exit. The single-adapter entry borrows the suite check but runs
// without a suite. All of them meet in fe_main, where start-up has to succeed before the loop
// begins, and the shut-down follows the loop.
int fe_check_suite(const fe_game_suite* suite) {
    if (suite == nullptr || suite->adapters == nullptr || suite->count < 1 || suite->count > fe_max_versions) return 1;
    const fe_game_adapter& first = suite->adapters[0];
    for (int32_t i = 0; i < suite->count; ++i) {
        const fe_game_adapter& version = suite->adapters[i];
        if (i > 0 && (version.width != first.width || version.height != first.height ||
                      version.input_count != first.input_count || version.max_audio_frames != first.max_audio_frames)) {
            std::fprintf(stderr, "fe_run_suite: variant %s differs in picture size, inputs or audio buffer\n",
                         version.id);
            return 1;
        }
        // One input per bit of the input word; the settings hold 8 adapter gadgets and 4 DIP banks.
        if (version.input_count < 0 || version.input_count > fe_max_inputs || version.gadget_count < 0 ||
            version.gadget_count > fe_max_gadgets || version.dip_banks > fe_max_dip_banks) {
            std::fprintf(stderr, "fe_run_suite: variant %s has more inputs, gadgets or DIP banks than the frontend holds\n",
                         version.id);
            return 1;
        }
    }
    return 0;
}

namespace {

int run_suite(const fe_game_suite* suite, int argc, char** argv, fe_audio_exit audio) {
    if (fe_check_suite(suite) != 0) return 1;
    std::unique_ptr<fe_app_state> app(new (std::nothrow) fe_app_state());
    if (!app) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    app->suite = suite;
    fe_choose_adapter(*app, fe_choose_version(suite, argc, argv));
    return fe_main(*app, argc, argv, audio);
}

}  // namespace

int fe_run_suite(const fe_game_suite* suite, int argc, char** argv) {
    return run_suite(suite, argc, argv, fe_audio_exit::close);
}

// By the time release runs, run_suite has returned and its app state is already destroyed; the
// status is held back until after that call.
void fe_run_program(const fe_game_suite* suite, int argc, char** argv, void (*release)()) {
    const int status = run_suite(suite, argc, argv, fe_audio_exit::leave_to_process_end);
    if (release != nullptr) release();
    fe_end_process(status);
}

int fe_run_adapter(const fe_game_adapter* adapter, int argc, char** argv) {
    if (adapter == nullptr) return 1;
    // This one-entry suite exists for the check alone. The state never gets a pointer to it, as it
    // lives on this function's stack.
    const fe_game_suite lone{"", adapter->title, "", adapter, 1};
    if (fe_check_suite(&lone) != 0) return 1;
    std::unique_ptr<fe_app_state> app(new (std::nothrow) fe_app_state());
    if (!app) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    // The run reads the state's own copy, so the pointer is aimed at the copy and not at the
    // caller's adapter.
    app->adapter_copy = *adapter;
    app->adapter = &app->adapter_copy;
    return fe_main(*app, argc, argv);
}

int fe_main(fe_app_state& app, int argc, char** argv, fe_audio_exit audio) {
    fe_options options;
    fe_parse_options(argc, argv, app.suite != nullptr, &options);
    if (options.help) {
        fe_print_help(app, argc > 0 ? argv[0] : "", stdout);
        return 0;
    }
    if (!fe_start_up(app, argc, argv, options)) return 1;

    // Both clocks start after start-up, so the first iteration does not count the loading time as
    // elapsed game time.
    app.last_counter = app.counter();
    app.fps_since = app.last_counter;
    fe_events_reset();
    fe_loop_reset();
    // Start-up may already have asked to quit; the loop is then skipped, but the shut-down still
    // runs.
    if (!app.quit_requested) {
        while (fe_loop_iteration(app)) {
        }
    }
    fe_shut_down(app, audio);
    return app.exit_status;
}
