// The settings pages and the ROM browser over the stand-in game, drawn on a software canvas
// with a clock the test moves; one call runs one main-loop iteration's drawing with the
// navigation inputs given.
#pragma once

#include <gtest/gtest.h>

#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/ui/fe_ui.h"
#include "shell_fixture.h"
#include "soft_canvas.h"

namespace pages_test {

class pages : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_TRUE(canvas_.ok());
        ASSERT_EQ(fe_font_init(canvas_.renderer()), 1);
        app().renderer = canvas_.renderer();
        shell_test::clock_ticks = 10000;
    }
    void TearDown() override {
        fe_rom_browser_free(app());
        app().renderer = nullptr;
        fe_font_free();
        shell_fixture::TearDown();
    }
    void frame(fe_menu_input input = {}) {
        input.mouse_x = -1;
        app().menu_input = input;
        fe_draw_frame(app());
    }
    static fe_menu_input key(int32_t fe_menu_input::*member, int32_t value = 1) {
        fe_menu_input input{};
        input.*member = value;
        return input;
    }
    // Opens the page and draws it once, so its rows are counted.
    void open(int32_t page) {
        fe_open_menu(app(), page);
        frame();
    }
    // Selects a row of the page on top, lets the footer scroll it into view, then runs one
    // iteration with the input.
    void on_row(int32_t row, fe_menu_input input) {
        app().menu.cursor[top()] = row;
        frame();
        frame(input);
    }
    int32_t top() const { return fe_menu_top(*app_); }
    int32_t rows() const { return app_->layout.row_index; }
    soft_canvas canvas_{1280, 760};
};

}  // namespace pages_test
