#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::runtime {

namespace detail {

template <class T> struct ChannelState {
    std::mutex mutex;
    // Signalled when a message is queued and when the last sender goes.
    std::condition_variable changed;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

} // namespace detail

// The sending end of an unbounded channel. Copies are clones: every clone reaches the same queue.
template <class T> class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(const Sender& other) : Sender(other.m_state) {}
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() {
        if (!m_state) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(m_state->mutex);
            last = --m_state->senders == 0;
        }
        if (last) {
            m_state->changed.notify_all();
        }
    }

    // Queues `value`. Returns false, dropping the value, when the receiver is gone.
    bool send(T value) const {
        if (!m_state) {
            return false;
        }
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive) {
                return false;
            }
            m_state->queue.push_back(std::move(value));
        }
        m_state->changed.notify_one();
        return true;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The receiving end of an unbounded channel. Move-only; dropping it makes later sends fail.
template <class T> class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Takes the oldest message without waiting; nullopt when the queue is empty, whether or not
    // senders remain.
    std::optional<T> try_recv() {
        if (!m_state) {
            return std::nullopt;
        }
        std::lock_guard lock(m_state->mutex);
        if (m_state->queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(m_state->queue.front()));
        m_state->queue.pop_front();
        return value;
    }

    // Takes the oldest message, sleeping until one is queued; nullopt once the queue is empty
    // and every sender is gone, so nothing can arrive any more.
    std::optional<T> recv() {
        if (!m_state) {
            return std::nullopt;
        }
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock,
                              [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        if (m_state->queue.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(m_state->queue.front()));
        m_state->queue.pop_front();
        return value;
    }

  private:
    void close() {
        if (!m_state) {
            return;
        }
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->queue);
        }
        m_state.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// A new unbounded multi-producer channel: the one sender (clone it for more) and the receiver.
template <class T> std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace velmora::runtime
