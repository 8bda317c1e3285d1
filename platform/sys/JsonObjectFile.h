#pragma once
// One JSON object kept in a file that processes on one home share key by
// key (two apps, or the app and its widget). A change takes the writers'
// lock, reads the file again, changes its own keys in what it read and
// writes the whole atomically: a new file, flushed to the disk, renamed
// over the old one. So no process writes back a key another removed, or
// drops one another added. What others wrote is seen: every read checks
// the file (one lstat) and reads it again when another has taken its
// place, or it was written in place.
//
// The writers' lock is the folder's (flock on its descriptor): whoever may
// replace the file can open its folder, whatever another user, or anything
// else, left beside the file. "<file>.lock", which earlier versions lock,
// is locked too where it can be opened, and stands in for the folder's
// where a folder cannot be locked (some network file systems); with no
// lock to be had at all, changes are written without one, with a warning.
//
// A change that cannot be written (a full disk, a folder made read-only,
// or a lock another holds past a bounded wait: a process stopped inside
// its write, which would write back what it read over anything written
// meanwhile) is not dropped at once: it stays in this instance's values
// and goes with the next write (or flush()) while the file is the one it
// was made against. Once another process has changed the file since (a
// write, or its attributes alone: a touch, a chmod), the kept changes are
// dropped, never written over it: what it did came after them (a sign-out
// writing {} over {} changes no key, yet must not be undone), and reads
// from then on see the file as it left it. The
// first change kept is logged as an error, and so is a drop; flush() then
// answers false for good, so the changes lost are said at the end.
//
// Not thread-safe: the owner keeps its calls in one thread or under its own
// lock. Instances in one process lock against each other as processes do.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sys {

class JsonObjectFile {
public:
    // What becomes of a file that is no JSON object (or no regular file, or
    // larger than any kept here): kept as "<file>.corrupt" for inspection,
    // or left to be replaced by the next change. Either way the values
    // start empty.
    enum class Damaged { SetAside, Replace };

    // New files (and the lock file) get mode, whatever the umask. what
    // names the file in messages ("user defaults file").
    JsonObjectFile(std::string path, mode_t mode, Damaged damaged, std::string what);
    ~JsonObjectFile();
    JsonObjectFile(const JsonObjectFile&) = delete;
    JsonObjectFile& operator=(const JsonObjectFile&) = delete;

    const std::string& path() const { return path_; }
    // Another file from now on, read afresh; changes not yet written to the
    // old one are dropped.
    void setPath(std::string path);

    // The object as the file holds it now (empty without a file), with the
    // changes made here that are not written yet.
    const nlohmann::json& values();
    // Reads the file again when it changed; false when it is there but
    // cannot be read (the values read before stay).
    bool refresh();
    // Changes the values: `edit` gets them as the file holds them under
    // the lock (with the changes kept here) and answers whether it changed
    // them; a change is written, with any kept before it. False (errno
    // saying why) when it could not be written: the change is kept, as
    // above, unless it leaves the values as the file holds them.
    bool change(const std::function<bool(nlohmann::json&)>& edit);
    // Whether changes made here are not in the file yet.
    bool unwritten() const { return kept_.has_value(); }
    // Writes them; true when every change made here is in the file. False
    // (errno saying why) while some cannot be written, and from the time
    // another process changed the file under kept ones (errno
    // kChangedByAnother).
    bool flush();
    // Why a change could not be written, told by the errno that change()
    // or flush() left.
    static std::string whyUnwritten(int error);
    // The errno of changes dropped because another process changed the file
    // while they waited (one no write of a file sets).
    static constexpr int kChangedByAnother = ENOTRECOVERABLE;

    // How long a change waits for another process's lock; the default is
    // restored with nullopt.
    static void setLockWaitForTesting(std::optional<std::chrono::milliseconds> wait);

private:
    // What was read last: the file held open so that no new file can take
    // its inode number while it is known by it.
    struct Known {
        bool any = false;
        struct stat st {};
    };
    class Lock;
    bool refreshLocked(bool haveLock);
    void damaged(const struct stat& st, const char* why, bool haveLock);
    void know(int fd, const struct stat& st);
    void forget();
    // The file is no longer the one known: kept changes are dropped.
    void replaced();
    Lock lock();

    std::string path_;
    std::string what_;
    mode_t mode_;
    Damaged damagedFiles_;
    // As the known file holds it.
    nlohmann::json values_ = nlohmann::json::object();
    Known known_;
    int held_ = -1;
    // The whole object as changes made here and not written yet left it:
    // the known file's values (known_ stays the file they were made
    // against, or none) with those changes.
    std::optional<nlohmann::json> kept_;
    // Kept changes were dropped since another process changed the file.
    bool lost_ = false;
    // The last lock was busy past the wait, or none could be had (warned
    // once; waits are short until the lock is had again).
    bool lockTrouble_ = false;
    // Whether what dead writers left beside the file was looked for.
    bool swept_ = false;
};

}  // namespace sys
