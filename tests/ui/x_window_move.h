// Moves a window the way another X client does (XMoveWindow), away from the
// toolkit. Kept apart from the toolkit's headers: Xlib's macros clash with them.
#pragma once

namespace ui_test {

// Asks the X server (and the window manager) to move the window `id` to
// (x, y) in physical pixels, and waits until the server has the request.
void MoveWindowAsAnotherClient(unsigned long id, int x, int y);

}  // namespace ui_test
