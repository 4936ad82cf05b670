#pragma once

class QWizardPage;

namespace velmor {

// Puts everything the page's layout holds into a frameless scroll area that
// fills the page, so a page taller or wider than the room the window leaves it
// (a small screen) scrolls instead of squeezing its fields and cutting its texts.
// The scroll bars show only when the room is too small. Widgets keep their
// parents' chain below the page, so look-ups by name still find them. A page
// without a layout is left alone.
void put_body_in_scroll_area(QWizardPage& page);

}  // namespace velmor
