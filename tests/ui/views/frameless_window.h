#pragma once

#include <memory>

#include "gallery_window.h"

// A frameless 440 x 484 window with no interface of its own.
class FramelessWindow final : public Zorv::UI::Component<PlainBridge> {
public:
    static std::shared_ptr<FramelessWindow> create();

private:
    FramelessWindow();
};
