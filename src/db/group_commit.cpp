#include "db/group_commit.h"

#include <chrono>

#include "db/connection.h"

namespace medivane {

void GroupCommit::attach(Connection& c, std::function<void()> after_commit) {
    conn_ = &c;
    after_commit_ = std::move(after_commit);
}

void GroupCommit::lock() {
    if (held_here()) {
        m_.lock();
    } else {
        ++readers_waiting_;
        m_.lock();
        --readers_waiting_;
        owner_ = std::this_thread::get_id();
        ++readers_through_;
        // Seen after the count went up: a writer that missed the new count
        // is already counted at the gate (both are sequentially consistent).
        if (writers_at_gate_ > 0) {
            { std::lock_guard hold(gate_m_); }
            gate_cv_.notify_all();
        }
    }
    if (++holds_ == 1) settle();
}

void GroupCommit::let_readers_first() {
    if (readers_waiting_ == 0 || held_here()) return;
    std::unique_lock hold(gate_m_);
    // Through first, then waiting: a reader moving between the two is then
    // counted at most once, so the target is always reached.
    const std::int64_t target = readers_through_ + readers_waiting_;
    ++writers_at_gate_;
    // The bound only guards against a miscount; the readers counted are
    // already blocked on the lock and pass it within a few statements.
    gate_cv_.wait_for(hold, std::chrono::milliseconds(100), [&] { return readers_through_ >= target; });
    --writers_at_gate_;
}

void GroupCommit::lock_to_write() {
    let_readers_first();
    // Counted only while blocked: the holder reads the count under the lock,
    // and a thread that already holds the lock passes straight through.
    writers_waiting_.fetch_add(1, std::memory_order_relaxed);
    m_.lock();
    writers_waiting_.fetch_sub(1, std::memory_order_relaxed);
    owner_ = std::this_thread::get_id();
    ++holds_;
}

void GroupCommit::unlock() {
    // A group left open is always owed to a writer blocked on the lock; should
    // none be, it must not stay open with nobody to commit it.
    if (--holds_ == 0) {
        if (open_ && writers_waiting_.load(std::memory_order_relaxed) == 0) settle();
        owner_ = std::thread::id();
    }
    m_.unlock();
}

bool GroupCommit::transaction_lost() const {
    // SQLite rolls the whole transaction back by itself on some failures (a
    // full disk, an I/O error); the members' changes went with it.
    return sqlite3_get_autocommit(conn_->raw().getHandle()) != 0;
}

void GroupCommit::settle() {
    if (open_) end_open(nullptr);
}

std::shared_ptr<GroupCommit::Group> GroupCommit::join() {
    if (!open_) {
        conn_->exec("BEGIN IMMEDIATE");
        open_ = std::make_shared<Group>();
    }
    conn_->exec("SAVEPOINT group_member");
    in_member_ = true;
    ++open_->members;
    ++writes_;
    return open_;
}

void GroupCommit::leave(bool keep) {
    if (!in_member_) return;
    in_member_ = false;
    if (transaction_lost()) {
        end_open(std::make_exception_ptr(
            StoreError("The database undid the write before it was committed.", SQLITE_ABORT)));
        return;
    }
    try {
        // Prepared once, as every statement of a write: parsing them each time cost more than running them.
        if (!keep) conn_->exec("ROLLBACK TO group_member");
        conn_->exec("RELEASE group_member");
    } catch (...) {
        // Which of the group's changes are still there is not known: keep none.
        end_open(std::current_exception());
        if (keep) throw;
    }
}

void GroupCommit::commit_unless_joined() {
    if (!open_) return;
    if (writers_waiting_.load(std::memory_order_relaxed) > 0 && open_->members < kMaxMembers && !transaction_lost())
        return;
    settle();
}

void GroupCommit::end_open(std::exception_ptr failure) {
    std::shared_ptr<Group> g = std::move(open_);
    if (!failure && transaction_lost())
        failure = std::make_exception_ptr(
            StoreError("The database undid the write before it was committed.", SQLITE_ABORT));
    if (!failure) {
        try {
            conn_->exec("COMMIT");
            ++commits_;
            if (after_commit_) after_commit_();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure && !transaction_lost()) {
        try {
            conn_->exec("ROLLBACK");
        } catch (...) {
        }
    }
    publish(*g, failure);
}

void GroupCommit::publish(Group& g, std::exception_ptr failure) {
    {
        std::lock_guard hold(done_m_);
        g.failure = std::move(failure);
        g.done = true;
    }
    done_cv_.notify_all();
}

std::exception_ptr GroupCommit::await(const Group& g) {
    std::unique_lock hold(done_m_);
    done_cv_.wait(hold, [&] { return g.done; });
    return g.failure;
}

}  // namespace medivane
