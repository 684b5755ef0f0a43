// Menu rows found by the label they show, never by their place on the page: a row added
// before another moves it, and a test that held its index would then look at the wrong row.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"
#include "frontend/pages/fe_pages.h"

namespace menu_rows {

// The index of the first row labelled `label` on the page on top, found by drawing the page
// once without input (its cursor and scroll stay as they are); -1 when it draws none.
inline int32_t row_of(fe_app_state& app, const char* label) {
    const fe_menu_input input = app.menu_input;
    app.menu_input = fe_menu_input{};
    app.menu_input.mouse_x = -1;
    app.layout.sought_label = label;
    fe_draw_frame(app);
    app.layout.sought_label = nullptr;
    app.menu_input = input;
    return app.layout.sought_row;
}

// Puts the cursor of the page on top on the row labelled `label`; false when it has none.
inline bool select(fe_app_state& app, const char* label) {
    const int32_t row = row_of(app, label);
    if (row < 0) return false;
    app.menu.cursor[fe_menu_top(app)] = row;
    return true;
}

}  // namespace menu_rows
