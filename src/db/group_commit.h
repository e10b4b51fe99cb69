#pragma once
// The store lock, and the one transaction that the writes of several threads
// share.
//
// A commit costs the disk's flush, far more than the few statements of a
// write. So a write that finds another running does not commit alone: every
// write runs in its own savepoint inside a shared BEGIN IMMEDIATE, and the
// write that finishes with no other write waiting for the lock commits them
// all at once. A refused or failed write undoes only its savepoint. Each
// write returns only once the commit that holds it has reached the disk (or
// failed, and then it throws), so nothing is acknowledged that a crash could
// still take away.
//
// Readers never see a shared transaction still open: whoever takes the lock
// for anything but a write commits the open group first. Most reads do not
// take it at all (Database::read reads a snapshot of what is committed on a
// connection of its own); those that still do are few.
//
// A read does not queue behind a stream of writes: a write that arrives while
// reads wait for the lock lets those reads have it first (the lock itself
// is not fair, and a busy LAN would otherwise keep the desk's window waiting
// for as long as tablets keep writing). Reads that keep arriving cannot hold
// writes back for long: a write waits only for the reads that were already
// waiting when it came.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace medivane {

class Connection;

class GroupCommit {
public:
    // One shared transaction: how many writes joined it and how it ended.
    struct Group {
        int members = 0;
        bool done = false;           // committed or given up; under the group lock
        std::exception_ptr failure;  // why nothing of it was kept; null once committed
    };

    // Writes sharing one commit at most, so the first of them never waits long.
    static constexpr int kMaxMembers = 64;

    GroupCommit() = default;
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Once the connection is open. after_commit runs after every commit and
    // throws when what was committed cannot be counted on.
    void attach(Connection& c, std::function<void()> after_commit);

    // The store lock, recursive (BasicLockable). Taken for anything but a
    // write, it first commits the open group, so what it reads is on disk.
    void lock();
    void unlock();
    // Taken for a write: the open group stays open for it to join.
    void lock_to_write();
    // How many times the holder holds the lock; meaningful only to the holder.
    int holds() const { return holds_; }
    // True on the thread that holds the lock.
    bool held_here() const { return owner_.load() == std::this_thread::get_id(); }

    // Under the lock: commits the open group now, if there is one.
    void settle();
    // Under the lock, held once: begins the write's savepoint in the open
    // group, opening one first when none is. Throws when it cannot.
    std::shared_ptr<Group> join();
    // Ends the savepoint that join() began, keeping or undoing its changes.
    // Throws (after giving up the whole group) when the savepoint cannot end.
    void leave(bool keep);
    // Under the lock, after leave(): commits the group unless another write
    // is waiting for the lock and the group has room for it; that write then
    // takes over the commit.
    void commit_unless_joined();
    // Without the lock: waits until the group has ended; why it failed, or null.
    std::exception_ptr await(const Group& g);

    // Writes blocked on the lock right now.
    int writers_waiting() const { return writers_waiting_.load(std::memory_order_relaxed); }
    // Since opening: writes that joined a group, and the groups committed.
    struct Counts {
        std::int64_t writes = 0, commits = 0;
    };
    Counts counts() const { return {writes_.load(), commits_.load()}; }

private:
    bool transaction_lost() const;
    // Ends the open group: commits it, or rolls it back when failure is set.
    void end_open(std::exception_ptr failure);
    void publish(Group& g, std::exception_ptr failure);

    // Before a write takes the lock: waits until the reads waiting now have had it.
    void let_readers_first();

    std::recursive_mutex m_;
    int holds_ = 0;                      // under m_
    std::atomic<std::thread::id> owner_; // the holder's id while held
    std::atomic<int> writers_waiting_{0};
    std::atomic<int> readers_waiting_{0};
    std::atomic<std::int64_t> readers_through_{0};  // reads that have taken the lock
    std::atomic<int> writers_at_gate_{0};
    std::mutex gate_m_;
    std::condition_variable gate_cv_;
    Connection* conn_ = nullptr;
    std::function<void()> after_commit_;
    std::shared_ptr<Group> open_;        // under m_: the group still taking writes
    bool in_member_ = false;             // under m_: a savepoint of join() is open
    std::atomic<std::int64_t> writes_{0}, commits_{0};
    std::mutex done_m_;
    std::condition_variable done_cv_;
};

}  // namespace medivane
