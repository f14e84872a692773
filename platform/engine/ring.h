// A double-ended queue in one circular buffer that only ever grows: for
// histories that are pushed at one end and trimmed at the other every frame,
// where a block-based deque would allocate and free blocks as it slides.
// Indexing, front and back as for a deque; iterators walk front to back.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

template <class T>
class Ring {
public:
    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        Iterator(std::conditional_t<Const, const Ring*, Ring*> r, size_t i) : ring(r), index(i) {}
        reference operator*() const { return (*ring)[index]; }
        pointer operator->() const { return &(*ring)[index]; }
        Iterator& operator++() {
            ++index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++index;
            return old;
        }
        bool operator==(const Iterator& other) const { return index == other.index; }
        bool operator!=(const Iterator& other) const { return index != other.index; }

    private:
        std::conditional_t<Const, const Ring*, Ring*> ring;
        size_t index;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i) { return slots[(head + i) & (slots.size() - 1)]; }
    const T& operator[](size_t i) const { return slots[(head + i) & (slots.size() - 1)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[count - 1]; }
    const T& back() const { return (*this)[count - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, count}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, count}; }

    void push_back(T value) {
        Grow();
        (*this)[count] = std::move(value);
        ++count;
    }
    void push_front(T value) {
        Grow();
        head = (head + slots.size() - 1) & (slots.size() - 1);
        ++count;
        front() = std::move(value);
    }
    // The slots keep their values until overwritten; T should hold no resources worth freeing early.
    void pop_front() {
        head = (head + 1) & (slots.size() - 1);
        --count;
    }
    void pop_back() { --count; }
    void clear() {
        head = 0;
        count = 0;
    }
    // Room for at least `n` entries without growing; a ring that is never
    // longer than that allocates nothing more.
    void reserve(size_t n) {
        if (n <= slots.size()) return;
        size_t size = slots.empty() ? 16 : slots.size();
        while (size < n) size *= 2;
        Resize(size);
    }
    size_t capacity() const { return slots.size(); }

private:
    void Grow() {
        if (count < slots.size()) return;
        Resize(slots.empty() ? 16 : slots.size() * 2);
    }
    void Resize(size_t size) {  // a power of two, at least count
        std::vector<T> larger(size);
        for (size_t i = 0; i < count; ++i) larger[i] = std::move((*this)[i]);
        slots = std::move(larger);
        head = 0;
    }

    std::vector<T> slots;
    size_t head = 0;
    size_t count = 0;
};

}  // namespace platform
