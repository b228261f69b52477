/*
 * Gives the process a fresh folder for what it writes and keeps the content of files there that it
 * deletes or replaces. start() creates a unique folder under TMPDIR, resolves its real path,
 * points TMPDIR, HOME, the XDG folders and the runtime folder into it, then turns watching on. The
 * process's unlink, unlinkat, remove, rename, renameat and renameat2 call keep() and then make the
 * system call directly; keep() hard-links a regular file inside the folder to a numbered name
 * under kept/. stop() turns watching off before removing the tree, so its own deletions are not
 * kept.
 */
#include "support/written_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tremolark::testing {
namespace {

std::string g_root;            // written once, in start(), before any other thread runs
// Read by keep() on whichever thread deletes a file, hence atomic.
std::atomic<bool> g_watching{false};
// Gives each kept file a distinct numeric prefix, so two files of the same name do not collide
// under kept/.
std::atomic<unsigned> g_kept{0};

// The absolute path of `path` as seen from `dirfd`, its folder resolved; "" when that fails.
std::string resolvedFolderOf(int dirfd, const char *path) {
    // A relative path is joined to the current folder or, for a directory descriptor, to the path
    // /proc/self/fd reports for it; only the folder part goes to realpath, so a symlink as the
    // last part is not followed.
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else {
        char base[PATH_MAX];
        if (dirfd == AT_FDCWD) {
            if (!::getcwd(base, sizeof base))
                return {};
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            const ssize_t size = ::readlink(link.c_str(), base, sizeof base - 1);
            if (size <= 0)
                return {};
            base[size] = '\0';
        }
        full = std::string(base) + "/" + path;
    }
    const std::string::size_type slash = full.find_last_of('/');
    // A file directly under / gives slash 0, hence the folder "/".
    const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return {};
    return resolved;
}

// Keeps the file by a second name before it goes, when it is a file of ours.
void keep(int dirfd, const char *path) {
    if (!g_watching || !path || !*path)
        return;
    const std::string folder = resolvedFolderOf(dirfd, path);
    // Matches whole components: with root /tmp/tremolark-test-ab, the folder
    // /tmp/tremolark-test-abc fails because the byte after the root is not '/'.
    if (folder.compare(0, g_root.size(), g_root) != 0 || (folder.size() > g_root.size() && folder[g_root.size()] != '/'))
        return;
    struct stat status;
    // AT_SYMLINK_NOFOLLOW looks at a symlink itself, so only regular files are kept, and a missing
    // file ends here.
    if (::fstatat(dirfd, path, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return;
    // errno is restored so the caller sees only the errno of the real system call, not of the
    // lookups or the link.
    const int saved = errno;
    const char *slash = std::strrchr(path, '/');
    // The fourth file kept, once named config.json, becomes <root>/kept/3-config.json.
    const std::string kept = g_root + "/kept/" + std::to_string(g_kept++) + "-" + (slash ? slash + 1 : path);
    ::linkat(dirfd, path, AT_FDCWD, kept.c_str(), 0);
    errno = saved;
}

void setFolder(const char *variable, const std::string &path) {
    std::filesystem::create_directories(path);
    ::setenv(variable, path.c_str(), 1);
}

}  // namespace

void WrittenFiles::start() {
    // Only the first call makes a folder; a failing mkdtemp or realpath leaves the root empty and
    // watching off.
    if (!g_root.empty())
        return;
    const char *inherited = std::getenv("TMPDIR");
    // The parent is the inherited TMPDIR, or /tmp when it is unset or empty; mkdtemp fills in the
    // X's in place.
    std::string pattern = std::string(inherited && *inherited ? inherited : "/tmp") + "/tremolark-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return;
    char resolved[PATH_MAX];
    // Resolved so that keep()'s prefix test against realpath results holds even when TMPDIR goes
    // through a symlink.
    if (!::realpath(pattern.c_str(), resolved))
        return;
    g_root = resolved;
    std::filesystem::create_directories(g_root + "/kept");
    setFolder("TMPDIR", g_root + "/tmp");
    setFolder("HOME", g_root + "/home");
    setFolder("XDG_CONFIG_HOME", g_root + "/home/.config");
    setFolder("XDG_DATA_HOME", g_root + "/home/.local/share");
    setFolder("XDG_CACHE_HOME", g_root + "/home/.cache");
    setFolder("XDG_STATE_HOME", g_root + "/home/.local/state");
    setFolder("XDG_RUNTIME_DIR", g_root + "/run");
    ::chmod((g_root + "/run").c_str(), 0700);  // Qt takes no runtime folder that others may read
    g_watching = true;
}

const std::string &WrittenFiles::root() { return g_root; }

// Watching goes off first, or the deletions made by remove_all would pass through keep() into the
// folder being removed.
void WrittenFiles::stop() {
    if (g_root.empty())
        return;
    g_watching = false;
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

}  // namespace tremolark::testing

// Deleting or replacing a file goes through these for the whole process, Qt included: the
// executable's definitions come before the C library's. Each keeps the file, then makes the
// system call itself.
extern "C" {

// Makes the system call itself, since the library's unlink is the one these definitions stand in
// front of.
int unlink(const char *path) __THROW {
    tremolark::testing::keep(AT_FDCWD, path);
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int unlinkat(int dirfd, const char *path, int flags) __THROW {
    // Removing a folder keeps nothing.
    if (!(flags & AT_REMOVEDIR))
        tremolark::testing::keep(dirfd, path);
    return int(::syscall(SYS_unlinkat, dirfd, path, flags));
}

// lstat does not follow links, so only a real folder goes to folder removal; a symlink is
// unlinked, and keep() passes it over since it is no regular file.
int remove(const char *path) __THROW {
    struct stat status;
    if (::lstat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return int(::syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
    tremolark::testing::keep(AT_FDCWD, path);
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

// The file newpath names is the one that would be replaced, so it is kept; the moved file stays
// reachable under its new name.
int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags) __THROW {
    tremolark::testing::keep(newdirfd, newpath);
    return int(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

// Both other forms go through renameat2, so a replaced file is kept in one place.
int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) __THROW {
    return renameat2(olddirfd, oldpath, newdirfd, newpath, 0);
}

int rename(const char *oldpath, const char *newpath) __THROW { return renameat2(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0); }

}  // extern "C"
