// Thread-safe signals for the client's notifications, on Boost.Signals2.
//
// An emission takes a snapshot of the connected slots under the signal's own
// mutex and then calls, on the emitting thread and in connection order, every
// slot that is still connected and not blocked. A slot may connect or
// disconnect slots (itself included) while it runs.
//
//   Zorv::signal<int> changed;
//   Zorv::scoped_connection c = changed.connect([](int id) { ... });
//   changed(3);
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/shared_connection_block.hpp>
#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

// GCC 12 takes the empty group key of Boost.Signals2's slot map for an
// uninitialised value once the connect path is inlined (a false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Zorv {

// A handle of one connection. Copies share the connection and its block.
class connection {
public:
    connection() = default;
    explicit connection(boost::signals2::connection c)
        : conn_(std::move(c)), block_(std::make_shared<Block>()) {}

    bool valid() const { return block_ != nullptr; }
    bool connected() const { return conn_.connected(); }
    void disconnect() { conn_.disconnect(); }

    // While blocked the slot stays connected but is skipped by emissions.
    void block() {
        if (block_ && !*block_)
            block_->emplace(conn_);
    }
    void unblock() {
        if (block_)
            block_->reset();
    }
    bool blocked() const { return conn_.blocked(); }

private:
    using Block = std::optional<boost::signals2::shared_connection_block>;
    boost::signals2::connection conn_;
    std::shared_ptr<Block> block_;
};

// A connection that disconnects when it is destroyed or assigned over.
class scoped_connection : public connection {
public:
    scoped_connection() = default;
    scoped_connection(connection c) : connection(std::move(c)) {}  // NOLINT: implicit by design
    scoped_connection(scoped_connection&& other) noexcept : connection(other.release()) {}
    scoped_connection& operator=(scoped_connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            connection::operator=(other.release());
        }
        return *this;
    }
    scoped_connection(const scoped_connection&) = delete;
    scoped_connection& operator=(const scoped_connection&) = delete;
    ~scoped_connection() { disconnect(); }

    // Gives up the ownership: the slot stays connected.
    connection release() { return std::exchange(static_cast<connection&>(*this), connection()); }
};

template <class... Args>
class signal {
public:
    signal() = default;
    signal(const signal&) = delete;
    signal& operator=(const signal&) = delete;

    template <class Slot>
    connection connect(Slot&& slot) {
        return connection(sig_.connect(std::forward<Slot>(slot)));
    }
    template <class Slot>
    scoped_connection connect_scoped(Slot&& slot) {
        return scoped_connection(connect(std::forward<Slot>(slot)));
    }

    void operator()(Args... args) { sig_(args...); }

    void disconnect_all() { sig_.disconnect_all_slots(); }
    std::size_t slot_count() const { return sig_.num_slots(); }

private:
    boost::signals2::signal<void(Args...)> sig_;
};

}  // namespace Zorv

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
