#include "gui_context.h"

// Constructed in this order at static initialisation, destroyed in reverse.
GuiContext g_GuiContext;
std::atomic<int32_t> filterState{0};

const std::vector<std::string> eng_months = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

const std::vector<std::string> rus_months = {
    "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
    "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
