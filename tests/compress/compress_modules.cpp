/*
 * Looks up compression modules by name, hands out memory bounded by inaccessible pages, and turns
 * token lists into coded blocks. MakeTokenCoder picks the geometry; ModelCoder then keeps the
 * adaptive model in its own work area, and Block, Code, Update and RootCount all work on that one
 * state. A coded symbol can change the codes of later ones, so blocks from one coder have to be
 * decoded in the order they were made.
 */
#include "compress_modules.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "compress/comp_module.h"

namespace ctest {

const std::vector<Module>& Modules() {
    static const std::vector<Module> modules(std::begin(kModuleTable), std::end(kModuleTable));
    return modules;
}

const Module* FindModule(const std::string& name) {
    for (const Module& m : Modules()) {
        if (name == m.name) {
            return &m;
        }
    }
    return nullptr;
}

// With 4096-byte pages and size 5000, body is 8192 and the mapping 16384; data_ is map_ + 7288, so
// the area ends at map_ + 12288, where the last page begins. The 3192 spare bytes on the other
// side are accessible and catch nothing.
GuardedArea::GuardedArea(size_t size, bool at_start) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (size + page - 1) / page * page;
    map_size_ = body + 2 * page;
    void* m = mmap(nullptr, map_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        std::abort();
    }
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_ + page, body, PROT_READ | PROT_WRITE) != 0) {
        std::abort();
    }
    data_ = at_start ? map_ + page : map_ + page + body - size;
}

GuardedArea::~GuardedArea() { munmap(map_, map_size_); }

namespace {

template <typename G>
class ModelCoder : public TokenCoder {
public:
    using Comp = zcomp::Compressor<G>;
    ModelCoder() : work_(G::Comp::kSize, 0) { Comp::NewBuf(work_.data()); }

    std::vector<uint8_t> Block(const std::vector<Token>& tokens) override {
        uint8_t* w = work_.data();
        typename Comp::ModelT model(w);
        if (w[G::Comp::kFlag] == 0 || model.count(zcomp::kRoot) >= G::kLimit) {
            model.Initialise();
        }
        bits_.clear();
        uint32_t length = 0;
        for (const Token& t : tokens) {
            if (t.raw != 0) {
                PutBits(t.value, t.raw);
                continue;
            }
            length += t.length;
            if (!t.match()) {
                Put(model, t.value);
                continue;
            }
            // Lengths 3 to 31 map to symbols 256 to 284; from 32 on the symbol is 285 and the rest
            // follows in the fixed code, so 40 sends 285 and then 8.
            Put(model, t.length <= 31 ? t.length + 253 : 285);
            if (t.length >= 32) {
                PutFixed(t.length - 32);
            }
            // A distance is split: 100 sends 3 in the fixed code and then 4 in five plain bits.
            if (t.value != kNoPosition) {
                PutFixed(t.value >> 5);
                PutBits(t.value & 31, 5);
            }
        }
        w[G::Comp::kFlag] = 1;
        while (bits_.size() % 8 != 0) {
            bits_.push_back(0);
        }
        // The header is the decoded length, low byte first: 300 gives 2C 01 in hex. Raw tokens add
        // nothing to it.
        std::vector<uint8_t> out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        for (size_t i = 0; i < bits_.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t j = 0; j < 8; ++j) {
                byte = static_cast<uint8_t>(byte << 1 | bits_[i + j]);
            }
            out.push_back(byte);
        }
        return out;
    }

    std::string Code(uint32_t symbol) override {
        typename Comp::ModelT model(work_.data());
        uint32_t n = 0;
        const uint32_t code = model.Code(symbol, &n);
        std::string s;
        for (uint32_t i = n; i-- > 0;) {
            s.push_back((code >> i & 1) ? '1' : '0');
        }
        return s;
    }
    // Unlike Block, this does not re-initialise the model at the limit.
    void Update(uint32_t symbol) override {
        typename Comp::ModelT model(work_.data());
        if (work_[G::Comp::kFlag] == 0) {
            model.Initialise();
            work_[G::Comp::kFlag] = 1;
        }
        model.UpdateSymbol(symbol);
    }
    uint32_t RootCount() override {
        return typename Comp::ModelT(work_.data()).count(zcomp::kRoot);
    }

private:
    // The code is taken before the update, because a decoder can update its model only after it
    // has read the symbol.
    void Put(typename Comp::ModelT& model, uint32_t symbol) {
        uint32_t n = 0;
        const uint32_t code = model.Code(symbol, &n);
        PutBits(code, n);
        model.UpdateSymbol(symbol);
    }
    void PutFixed(uint32_t v) { PutBits(zcomp::FixedBits(v), zcomp::FixedLength(v)); }
    void PutBits(uint32_t v, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            bits_.push_back(static_cast<uint8_t>(v >> i & 1));
        }
    }

    std::vector<uint8_t> work_;
    std::vector<uint8_t> bits_;
};

}  // namespace

std::unique_ptr<TokenCoder> MakeTokenCoder(const std::string& module) {
    if (module == "1x3") {
        return std::make_unique<ModelCoder<zcomp::Geometry1x3>>();
    }
    if (module == "2x3") {
        return std::make_unique<ModelCoder<zcomp::Geometry2x3>>();
    }
    if (module == "8x7") {
        return std::make_unique<ModelCoder<zcomp::Geometry8x7>>();
    }
    return nullptr;
}

}  // namespace ctest
