// Line-driven front end to the kernel modules for the cross-check against
// blockcodec.py. One command per line on standard input, one answer each:
//   module <1x3|2x3|8x7>  fresh decompressor work area and token coder; "ok"
//   new                   UnCompNewBuf; "ok"
//   save / restore        decompressor snapshot into / from one save area; "ok"
//   dec <hex>             decodes the coded blocks laid end to end in <hex>,
//                         one line per block: "ok <n> <consumed> <hex bytes>"
//                         or "err"; then "end"
//   enc <token>...        codes one block with the kernel's model: "<hex>";
//                         a token is L<byte> or M<length>:<distance>
// The work area lies between inaccessible pages.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compress_modules.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

std::vector<uint8_t> Unhex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        v.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    }
    return v;
}

}  // namespace

int main() {
    const ctest::Module* m = nullptr;
    std::unique_ptr<ctest::GuardedArea> work;
    std::vector<uint8_t> save;
    std::unique_ptr<ctest::TokenCoder> coder;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "module") {
            std::string name;
            in >> name;
            m = ctest::FindModule(name);
            if (m == nullptr) {
                std::cout << "err" << std::endl;
                continue;
            }
            work = std::make_unique<ctest::GuardedArea>(m->uncomp_work_size());
            save.assign(m->uncomp_save_size(), 0);
            m->uncomp_new_buf(work->data());
            coder = ctest::MakeTokenCoder(name);
            std::cout << "ok" << std::endl;
        } else if (m == nullptr) {
            std::cout << "err" << std::endl;
        } else if (cmd == "new") {
            m->uncomp_new_buf(work->data());
            std::cout << "ok" << std::endl;
        } else if (cmd == "save") {
            m->uncomp_save_buf(save.data(), work->data());
            std::cout << "ok" << std::endl;
        } else if (cmd == "restore") {
            m->uncomp_rest_buf(work->data(), save.data());
            std::cout << "ok" << std::endl;
        } else if (cmd == "dec") {
            std::string hex;
            in >> hex;
            const std::vector<uint8_t> blocks = Unhex(hex);
            size_t at = 0;
            while (at < blocks.size()) {
                const size_t n = std::min(blocks.size() - at, size_t(m->uncomp_max_size()));
                std::copy_n(blocks.begin() + at, n, work->data() + m->uncomp_input());
                const int32_t r = m->uncomp_block(work->data());
                if (r <= 0) {
                    std::cout << "err" << std::endl;
                    break;
                }
                const int32_t used = m->uncomp_get_comp_size(work->data());
                std::cout << "ok " << r << ' ' << used << ' '
                          << Hex(work->data() + m->uncomp_output(), r) << std::endl;
                at += used;
            }
            std::cout << "end" << std::endl;
        } else if (cmd == "enc") {
            std::vector<ctest::Token> tokens;
            std::string t;
            while (in >> t) {
                if (t[0] == 'L') {
                    tokens.push_back({1, static_cast<uint32_t>(std::stoul(t.substr(1)))});
                } else {
                    const size_t colon = t.find(':');
                    tokens.push_back({static_cast<uint32_t>(std::stoul(t.substr(1, colon - 1))),
                                      static_cast<uint32_t>(std::stoul(t.substr(colon + 1)))});
                }
            }
            const std::vector<uint8_t> block = coder->Block(tokens);
            std::cout << Hex(block.data(), block.size()) << std::endl;
        } else {
            std::cout << "err" << std::endl;
        }
    }
    return 0;
}
