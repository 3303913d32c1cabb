#pragma once

#include <cstddef>

namespace Quorvane {

// The link an object carries to sit in one IntrusiveList at a time.
template <class T>
struct IntrusiveListLink {
    T* previous = nullptr;
    T* next = nullptr;
    const void* list = nullptr;  // the list it is in; null when in none
};

// A doubly linked list threaded through a link member of its elements, so
// that moving elements between lists never allocates (the voice records,
// clusters and vectors of the voice pools move between free and in-use lists
// on the audio side). An element is in at most one list per link member.
template <class T, IntrusiveListLink<T> T::*Link>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    T* GetFirst() const { return mFirst; }
    T* GetLast() const { return mLast; }
    static T* GetNext(const T* element) { return (element->*Link).next; }
    static T* GetPrevious(const T* element) { return (element->*Link).previous; }
    std::size_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    bool Contains(const T* element) const { return element && (element->*Link).list == this; }
    // The list an element is in (compare with a list's address); null for none.
    static const void* GetListOf(const T* element) { return (element->*Link).list; }

    void PushBack(T* element) { InsertBefore(element, nullptr); }
    void PushFront(T* element) { InsertBefore(element, mFirst); }

    // Inserts `element` (in no list) before `position` (null: at the end).
    void InsertBefore(T* element, T* position)
    {
        IntrusiveListLink<T>& link = element->*Link;
        link.list = this;
        link.next = position;
        link.previous = position ? (position->*Link).previous : mLast;
        if (link.previous)
            (link.previous->*Link).next = element;
        else
            mFirst = element;
        if (position)
            (position->*Link).previous = element;
        else
            mLast = element;
        ++mCount;
    }

    // Removes `element`, which must be in this list.
    void Remove(T* element)
    {
        IntrusiveListLink<T>& link = element->*Link;
        if (link.previous)
            (link.previous->*Link).next = link.next;
        else
            mFirst = link.next;
        if (link.next)
            (link.next->*Link).previous = link.previous;
        else
            mLast = link.previous;
        link = IntrusiveListLink<T>{};
        --mCount;
    }

    T* PopFront()
    {
        T* first = mFirst;
        if (first)
            Remove(first);
        return first;
    }

private:
    T* mFirst = nullptr;
    T* mLast = nullptr;
    std::size_t mCount = 0;
};

} // namespace Quorvane
