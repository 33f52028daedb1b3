#include "gui_context.h"

#include <utility>

std::string GuiContext::getStatusText() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return statusText_;
}

void GuiContext::setStatusText(std::string text) {
    std::lock_guard<std::mutex> lock(textMutex_);
    statusText_ = std::move(text);
}

std::string GuiContext::getLastErrorCode() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return lastErrorCode_;
}

void GuiContext::setLastErrorCode(std::string code) {
    std::lock_guard<std::mutex> lock(textMutex_);
    lastErrorCode_ = std::move(code);
}

// Constructed in this order at static initialisation, destroyed in reverse.
GuiContext g_GuiContext;
std::atomic<int32_t> filterState{0};

const std::vector<std::string> eng_months = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

const std::vector<std::string> rus_months = {
    "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
