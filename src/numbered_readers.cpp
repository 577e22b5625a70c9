// SPDX-License-Identifier: MIT
// LineOpenEx, RowFetchEx and LineCloseEx: readers of their own, any number
// at once, each named by a number and usable from any thread.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "reader_state.h"

using namespace rowfetch;

namespace {

// A reader's number holds its slot in the low bits and the slot's
// generation above them.  The generation moves on each time the slot is
// taken, so a closed reader's number is not issued again before that slot
// alone has been opened 2^17 - 1 more times: a stale number fails instead
// of reaching the next reader in its slot.
constexpr unsigned slot_bits = 14;
constexpr std::uint32_t slot_count = 1u << slot_bits;
constexpr std::uint32_t slot_mask = slot_count - 1;
constexpr std::uint32_t last_generation = (1u << (31 - slot_bits)) - 1; // numbers stay positive
// Marks a slot's word while one call works on its reader.
constexpr std::uint32_t in_use = 0x80000000u;

struct Slot {
    // The number of the reader open here, with in_use while a call works
    // on it; 0 while the slot is free.  Whoever sets in_use owns reader
    // until it clears it.
    std::atomic<std::uint32_t> word;
    std::uint32_t generation; // under the table lock
    Reader *reader;
};

// All zero: nothing of this runs or takes room in the file before the first
// open.
constinit Slot slots[slot_count]{};
constinit std::uint16_t given_back[slot_count]{};
constinit std::uint32_t given_back_count = 0;
constinit std::uint32_t never_used = 0; // slots at and above this were never taken

// Takes a free slot and gives it its next generation: the new reader's
// number, or 0 when every slot is taken.
std::uint32_t take_slot()
{
    std::uint32_t number = 0;
    lock_table();
    std::uint32_t index = slot_count;
    if (given_back_count != 0)
        index = given_back[--given_back_count];
    else if (never_used < slot_count)
        index = never_used++;
    if (index != slot_count) {
        Slot &s = slots[index];
        s.generation = s.generation % last_generation + 1;
        number = s.generation << slot_bits | index;
    }
    unlock_table();
    return number;
}

void give_back(std::uint32_t number)
{
    lock_table();
    given_back[given_back_count++] = static_cast<std::uint16_t>(number & slot_mask);
    unlock_table();
}

// Sets in_use on word if it holds number; returns what word held.
std::uint32_t mark_in_use(std::atomic<std::uint32_t> &word, std::uint32_t number)
{
    if (only_thread()) {
        // No other thread to race with; a signal handler on this one that
        // calls in sees in_use, since the compiler may not move the
        // reader's use above the mark.
        const std::uint32_t seen = word.load(std::memory_order_relaxed);
        if (seen == number)
            word.store(number | in_use, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return seen;
    }
    std::uint32_t seen = number;
    word.compare_exchange_strong(seen, number | in_use, std::memory_order_acquire, std::memory_order_relaxed);
    return seen;
}

// Fails a claim of number, given what its slot's word held, with the
// reason left for the host.  Out of line, as is refuse_buffer, so that the
// call that goes on needs no frame for them.
[[gnu::noinline]] int refuse_claim(std::uint32_t number, std::uint32_t seen)
{
    return refuse(seen == (number | in_use) ? Refusal::busy : Refusal::not_open);
}

// Marks s, the slot of n, in use for this call if it holds the open reader
// numbered n; returns what its word held, which is n only then.
std::uint32_t try_claim(int n, Slot &s)
{
    const auto number = static_cast<std::uint32_t>(n);
    return n > 0 ? mark_in_use(s.word, number) : ~number;
}

Slot &slot_of(int n)
{
    return slots[static_cast<std::uint32_t>(n) & slot_mask];
}

// The slot of the open reader numbered n, marked in use for this call; null
// with the reason left for the host when n is no open reader, or another
// call is working on it.
Slot *claim(int n)
{
    Slot &s = slot_of(n);
    const std::uint32_t seen = try_claim(n, s);
    if (seen == static_cast<std::uint32_t>(n))
        return &s;
    refuse_claim(static_cast<std::uint32_t>(n), seen);
    return nullptr;
}

void release(Slot &s, std::uint32_t word)
{
    s.word.store(word, std::memory_order_release);
}

[[gnu::noinline]] int refuse_buffer(Slot &s, std::uint32_t number)
{
    release(s, number);
    return refuse(Refusal::invalid_argument);
}

} // namespace

extern "C" ROWFETCH_API int ROWFETCH_CALL LineOpenEx(const char *name)
{
    if (!name_ok(name))
        return ROWFETCH_ERROR;
    const std::uint32_t number = take_slot();
    if (number == 0)
        return refuse(Refusal::no_room);
    FileHandle file;
    if (!open_file(name, file)) {
        give_back(number); // leaves the system's reason as it is
        return ROWFETCH_ERROR;
    }
    // Zeroed: a scanner's loads reach past the bytes read, into the rest
    // of the block and its slack, and must find defined bytes there.
    auto *r = static_cast<Reader *>(std::calloc(1, sizeof(Reader)));
    if (r == nullptr) {
        close_file(file);
        give_back(number);
        return refuse(Refusal::no_memory);
    }
    start_reader(*r, file);
    Slot &s = slots[number & slot_mask];
    r->claim = &s.word;
    r->number = number;
    s.reader = r;
    release(s, number);
    return static_cast<int>(number);
}

// claim() written out, so that every way out is a jump.
extern "C" ROWFETCH_API int ROWFETCH_CALL RowFetchEx(int reader, char *buffer, int size)
{
    const auto number = static_cast<std::uint32_t>(reader);
    Slot &s = slot_of(reader);
    const std::uint32_t seen = try_claim(reader, s);
    if (seen != number)
        return refuse_claim(number, seen);
    if (bad_buffer(buffer, size))
        return refuse_buffer(s, number);
    return fetch_numbered(*s.reader, buffer, static_cast<std::size_t>(size)); // ends the claim
}

extern "C" ROWFETCH_API int ROWFETCH_CALL LineCloseEx(int reader)
{
    Slot *s = claim(reader);
    if (s == nullptr)
        return ROWFETCH_ERROR;
    Reader *r = s->reader;
    s->reader = nullptr;
    close_file(r->file);
    std::free(r);
    release(*s, 0);
    give_back(static_cast<std::uint32_t>(reader));
    return ROWFETCH_OK;
}
