// The tools' command-line parser over NSPR's option reader.
#include <string.h>

#include <string>
#include <vector>

#include <plgetopt.h>
#include <plstr.h>

#include "basicutil.h"

namespace {

// A long option matched by name carries this character, which no flag has.
constexpr char kLongOption = static_cast<char>(0xFF);

// Builds NSPR's option string. A colon after a letter says that it takes a value: command 'L' and
// an option 'd' with needsArg give "Ld:". Command letters are added without one.
void add_short(std::string* text, const secuCommandFlag& entry, bool with_arg) {
    if (entry.flag == 0)
        return;
    *text += entry.flag;
    if (with_arg && entry.needsArg)
        *text += ':';
}

// Long options are compared by name, since they all carry the same marker character. An entry
// without a flag or without a long name cannot match in that form.
bool matches(const secuCommandFlag& entry, char option, const char* long_name) {
    if (option == kLongOption)
        return entry.longform != nullptr && long_name != nullptr &&
               strcmp(entry.longform, long_name) == 0;
    return entry.flag != 0 && entry.flag == option;
}

}  // namespace

SECStatus SECU_ParseCommandLine(int argc, char** argv, char* /*progName*/, const secuCommand* cmd) {
    if (cmd == nullptr)
        return SECFailure;
    std::string short_options;
    std::vector<PLLongOpt> long_options;
    for (int i = 0; i < cmd->numCommands; ++i)
        add_short(&short_options, cmd->commands[i], false);
    for (int i = 0; i < cmd->numOptions; ++i)
        add_short(&short_options, cmd->options[i], true);
    // Commands go in before options, and PL_GetNextOpt's longOptIndex points into this list.
    // Masking with 0xFF gives 255 even where char is signed.
    for (int i = 0; i < cmd->numCommands; ++i) {
        if (cmd->commands[i].longform != nullptr)
            long_options.push_back({cmd->commands[i].longform, kLongOption & 0xFF,
                                    cmd->commands[i].needsArg});
    }
    for (int i = 0; i < cmd->numOptions; ++i) {
        if (cmd->options[i].longform != nullptr)
            long_options.push_back({cmd->options[i].longform, kLongOption & 0xFF,
                                    cmd->options[i].needsArg});
    }
    const bool have_long = !long_options.empty();
    // The null name ends the table for NSPR. The option state keeps pointers to this table and to
    // short_options, so neither may change until the state is destroyed.
    long_options.push_back({nullptr, 0, PR_FALSE});

    PLOptState* state = have_long ? PL_CreateLongOptState(argc, argv, short_options.c_str(),
                                                          long_options.data())
                                  : PL_CreateOptState(argc, argv, short_options.c_str());
    if (state == nullptr)
        return SECFailure;
    SECStatus rv = SECSuccess;
    for (;;) {
        const PLOptStatus status = PL_GetNextOpt(state);
        if (status == PL_OPT_EOL)
            break;
        if (status == PL_OPT_BAD) {
            rv = SECFailure;
            break;
        }
        const bool is_long = state->option == 0 && state->longOptIndex >= 0;
        if (state->option == 0 && !is_long)
            continue;  // a positional word
        const char option = is_long ? kLongOption : state->option;
        const char* long_name = is_long ? long_options[state->longOptIndex].longOptName : nullptr;
        char* value = const_cast<char*>(state->value);

        bool found = false;
        // Commands are searched first, so a command wins over an option with the same flag or
        // name. An entry's arg points at the parsed word, not at a copy; when an option is
        // repeated, the last value stays.
        for (int i = 0; i < cmd->numCommands && !found; ++i) {
            secuCommandFlag& entry = cmd->commands[i];
            if (matches(entry, option, long_name)) {
                found = true;
                entry.activated = PR_TRUE;
                if (value != nullptr)
                    entry.arg = value;
            }
        }
        for (int i = 0; i < cmd->numOptions && !found; ++i) {
            secuCommandFlag& entry = cmd->options[i];
            if (matches(entry, option, long_name)) {
                found = true;
                entry.activated = PR_TRUE;
                if (entry.needsArg && value == nullptr) {
                    // The break leaves only this inner loop; the check of rv below then ends the
                    // parse. Entries filled before the failure stay filled.
                    rv = SECFailure;
                    break;
                }
                if (value != nullptr)
                    entry.arg = value;
            }
        }
        if (!found || rv != SECSuccess) {
            rv = SECFailure;
            break;
        }
    }
    PL_DestroyOptState(state);
    return rv;
}

// optionNum indexes the options table alone, not the commands. The caller owns the copy and frees
// it; null also stands for an option that was not given or a number out of range.
char* SECU_GetOptionArg(const secuCommand* cmd, int optionNum) {
    if (cmd == nullptr || optionNum < 0 || optionNum >= cmd->numOptions)
        return nullptr;
    const secuCommandFlag& entry = cmd->options[optionNum];
    return entry.activated ? PL_strdup(entry.arg) : nullptr;
}
