/* latencyfs: a FUSE passthrough, for reading and writing, that stands for
 * a network share.
 *
 * Every request the kernel sends (but the forgets, which a share's client
 * never waits for) waits DELAY milliseconds before it is answered, as one
 * round trip to a server would, and is counted by its kind. Nothing is
 * cached on the kernel's side: entries and attributes expire at once, a
 * failed look-up is not remembered, the files are opened for direct I/O
 * (no page cache, no write-back: each read and write is a request of its
 * own, as large as the program asked for, up to the kernel's limit) and a
 * listing is never kept, so each name, attribute, read and write costs a
 * request, as on a share that keeps strict coherence.
 *
 * Writes: files are created (exclusively when the caller asks so), opened
 * for writing, written, flushed and synced; directories made, synced and
 * removed; names linked, unlinked and renamed; modes, owners, sizes and
 * times set; flock locks passed on. Each acts on the file under SOURCE
 * through the descriptor kept for it, relative to its directory's, never
 * through a link. A file made for a caller other than root, by a
 * passthrough run as root, is given to the caller, as a server gives it to
 * the account that made it.
 *
 * Built on libfuse3's low-level API so that name look-ups (LOOKUP) and
 * attribute reads (GETATTR) are counted apart; the high-level API answers
 * both through getattr. Many requests are served at once (a pool of up to
 * THREADS threads), as a server serves many clients' calls.
 *
 * usage: latencyfs [--delay MS] [--threads N] [--counts FILE]
 *                  [--ask FIFO --answer FIFO] SOURCE MOUNTPOINT
 *
 * Stays in the foreground. Once the file system is mounted it writes the
 * line "mounted" to standard output and closes it, so that a script can
 * wait for that line (end of file instead: it failed, see standard error).
 * It ends when the file system is unmounted (fusermount3 -u) or on SIGTERM,
 * SIGINT or SIGHUP, unmounting it; then it writes the counts, one
 * "name count" line per kind of request, to FILE (or standard error).
 * SIGUSR1 prints the counts so far to standard error.
 *
 * With --ask and --answer (two FIFOs), the counts can be taken while the
 * file system stays mounted: open ASK for writing and close it, then read
 * ANSWER to its end. The answer is the counts since the last one (or the
 * mount), given once every file and directory opened through the mount
 * has been released, and zeroes them; the counts at the end are those
 * since the last answer. One mount can so count command after command,
 * every file keeping its device number throughout.
 *
 * Build: cc -O2 -o latencyfs latencyfs.c $(pkg-config --cflags --libs fuse3)
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

enum op {
	OP_LOOKUP, OP_GETATTR, OP_READLINK, OP_OPEN, OP_READ, OP_FLUSH,
	OP_RELEASE, OP_FLOCK, OP_OPENDIR, OP_READDIR, OP_RELEASEDIR,
	OP_STATFS, OP_FORGET, OP_CREATE, OP_WRITE, OP_FSYNC, OP_FSYNCDIR,
	OP_MKDIR, OP_UNLINK, OP_RMDIR, OP_LINK, OP_RENAME, OP_SETATTR,
	OP_COUNT
};
static const char *const op_names[OP_COUNT] = {
	"lookup", "getattr", "readlink", "open", "read", "flush",
	"release", "flock", "opendir", "readdir", "releasedir",
	"statfs", "forget", "create", "write", "fsync", "fsyncdir",
	"mkdir", "unlink", "rmdir", "link", "rename", "setattr"
};
static atomic_ulong counts[OP_COUNT];
static struct timespec delay;

/* Counts a request and holds it for the round trip. */
static void arrive(enum op op)
{
	atomic_fetch_add_explicit(&counts[op], 1, memory_order_relaxed);
	if (delay.tv_sec == 0 && delay.tv_nsec == 0)
		return;
	struct timespec left = delay;
	while (nanosleep(&left, &left) != 0 && errno == EINTR)
		;
}

/* The files and directories the kernel holds open. A release reaches us
 * after the close that caused it has returned, so a command's last
 * requests may still be on their way when it has ended; its counts are
 * whole once every handle it opened is released (see take_counts). */
static pthread_mutex_t open_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t all_closed = PTHREAD_COND_INITIALIZER;
static unsigned long open_handles;

static void handle_opened(void)
{
	pthread_mutex_lock(&open_lock);
	open_handles++;
	pthread_mutex_unlock(&open_lock);
}

static void handle_closed(void)
{
	pthread_mutex_lock(&open_lock);
	if (--open_handles == 0)
		pthread_cond_broadcast(&all_closed);
	pthread_mutex_unlock(&open_lock);
}

/* One inode the kernel knows: an O_PATH descriptor of the file under
 * SOURCE, found again by its device and number, kept until the kernel has
 * forgotten every look-up of it. */
struct inode {
	int fd;
	ino_t ino;
	dev_t dev;
	uint64_t nlookup;
	struct inode *next;
};

#define BUCKETS 65536
static struct inode *table[BUCKETS];
static pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
static struct inode root;

static struct inode *inode_of(fuse_ino_t ino)
{
	return ino == FUSE_ROOT_ID ? &root : (struct inode *)(uintptr_t)ino;
}

static void forget_one(fuse_ino_t ino, uint64_t n);

static size_t bucket(ino_t ino, dev_t dev)
{
	return (size_t)((ino * 0x9E3779B97F4A7C15ull) ^ dev) % BUCKETS;
}

static void lfs_init(void *data, struct fuse_conn_info *conn)
{
	(void)data;
	if (conn->capable & FUSE_CAP_FLOCK_LOCKS)
		conn->want |= FUSE_CAP_FLOCK_LOCKS;
	if (conn->capable & FUSE_CAP_PARALLEL_DIROPS)
		conn->want |= FUSE_CAP_PARALLEL_DIROPS;
	/* A listing brings names only, as a plain directory read does. */
	conn->want &= ~(unsigned)FUSE_CAP_READDIRPLUS;
}

/* Fills `e` for the file `name` in directory `parent` and counts a look-up
 * of its inode, which is added to the table when new; 0 or an errno. */
static int entry_of(fuse_ino_t parent, const char *name,
		    struct fuse_entry_param *e)
{
	memset(e, 0, sizeof *e);
	int fd = openat(inode_of(parent)->fd, name, O_PATH | O_NOFOLLOW);
	if (fd < 0)
		return errno;
	if (fstatat(fd, "", &e->attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
		int err = errno;
		close(fd);
		return err;
	}
	size_t b = bucket(e->attr.st_ino, e->attr.st_dev);
	pthread_mutex_lock(&table_lock);
	struct inode *in = table[b];
	while (in && (in->ino != e->attr.st_ino || in->dev != e->attr.st_dev))
		in = in->next;
	if (in) {
		close(fd);
	} else {
		in = calloc(1, sizeof *in);
		if (!in) {
			pthread_mutex_unlock(&table_lock);
			close(fd);
			return ENOMEM;
		}
		in->fd = fd;
		in->ino = e->attr.st_ino;
		in->dev = e->attr.st_dev;
		in->next = table[b];
		table[b] = in;
	}
	in->nlookup++;
	pthread_mutex_unlock(&table_lock);
	e->ino = (uintptr_t)in;
	e->attr_timeout = 0;
	e->entry_timeout = 0;
	return 0;
}

/* Answers a request that made or named `name` in `parent` with its entry. */
static void reply_entry(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	struct fuse_entry_param e;
	int err = entry_of(parent, name, &e);
	if (err)
		fuse_reply_err(req, err);
	else if (fuse_reply_entry(req, &e) != 0)
		forget_one(e.ino, 1);
}

static void lfs_lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	arrive(OP_LOOKUP);
	reply_entry(req, parent, name);
}

static void forget_one(fuse_ino_t ino, uint64_t n)
{
	if (ino == FUSE_ROOT_ID)
		return;
	struct inode *in = inode_of(ino);
	pthread_mutex_lock(&table_lock);
	in->nlookup -= n < in->nlookup ? n : in->nlookup;
	if (in->nlookup == 0) {
		struct inode **p = &table[bucket(in->ino, in->dev)];
		while (*p != in)
			p = &(*p)->next;
		*p = in->next;
		close(in->fd);
		free(in);
	}
	pthread_mutex_unlock(&table_lock);
}

/* A forget is a message the kernel does not wait for: counted, not held. */
static void lfs_forget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup)
{
	atomic_fetch_add_explicit(&counts[OP_FORGET], 1, memory_order_relaxed);
	forget_one(ino, nlookup);
	fuse_reply_none(req);
}

static void lfs_forget_multi(fuse_req_t req, size_t count,
			     struct fuse_forget_data *forgets)
{
	atomic_fetch_add_explicit(&counts[OP_FORGET], count,
				  memory_order_relaxed);
	for (size_t i = 0; i < count; i++)
		forget_one(forgets[i].ino, forgets[i].nlookup);
	fuse_reply_none(req);
}

static void lfs_getattr(fuse_req_t req, fuse_ino_t ino,
			struct fuse_file_info *fi)
{
	(void)fi;
	arrive(OP_GETATTR);
	struct stat st;
	if (fstatat(inode_of(ino)->fd, "", &st,
		    AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_attr(req, &st, 0);
}

static void lfs_readlink(fuse_req_t req, fuse_ino_t ino)
{
	arrive(OP_READLINK);
	char buf[PATH_MAX + 1];
	ssize_t n = readlinkat(inode_of(ino)->fd, "", buf, sizeof buf);
	if (n < 0)
		fuse_reply_err(req, errno);
	else if ((size_t)n >= sizeof buf)
		fuse_reply_err(req, ENAMETOOLONG);
	else {
		buf[n] = '\0';
		fuse_reply_readlink(req, buf);
	}
}

/* The name under /proc by which the file an O_PATH descriptor stands for
 * is reached again, never another file of the same name. */
static void proc_path(int fd, char *path, size_t size)
{
	snprintf(path, size, "/proc/self/fd/%d", fd);
}

/* Opens the file an O_PATH descriptor stands for. */
static int reopen(int fd, int flags)
{
	char path[64];
	proc_path(fd, path, sizeof path);
	return open(path, flags);
}

/* The flags of an open that the kernel passes on and the file here takes:
 * no creation (the file exists, reached through its descriptor, which is
 * never a link's target), no controlling terminal. */
static int open_flags(int flags)
{
	return (flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW)) |
	       O_CLOEXEC;
}

static void lfs_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	arrive(OP_OPEN);
	int fd = reopen(inode_of(ino)->fd, open_flags(fi->flags));
	if (fd < 0) {
		fuse_reply_err(req, errno);
		return;
	}
	fi->fh = (uint64_t)fd;
	fi->direct_io = 1;
	fi->keep_cache = 0;
	/* Counted before the kernel has it: its release may come at once. */
	handle_opened();
	if (fuse_reply_open(req, fi) != 0) {
		close(fd);
		handle_closed();
	}
}

static void lfs_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off,
		     struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_READ);
	char *buf = malloc(size ? size : 1);
	if (!buf) {
		fuse_reply_err(req, ENOMEM);
		return;
	}
	ssize_t n = pread((int)fi->fh, buf, size, off);
	if (n < 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_buf(req, buf, (size_t)n);
	free(buf);
}

static void lfs_write(fuse_req_t req, fuse_ino_t ino, const char *buf,
		      size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_WRITE);
	ssize_t n = pwrite((int)fi->fh, buf, size, off);
	if (n < 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_write(req, (size_t)n);
}

static void lfs_fsync(fuse_req_t req, fuse_ino_t ino, int datasync,
		      struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_FSYNC);
	int fd = (int)fi->fh;
	int rc = datasync ? fdatasync(fd) : fsync(fd);
	fuse_reply_err(req, rc != 0 ? errno : 0);
}

/* A file or directory just made for the caller: the caller's, when the
 * passthrough runs as root for someone else. */
static int give_to_caller(fuse_req_t req, int dirfd, const char *name)
{
	const struct fuse_ctx *ctx = fuse_req_ctx(req);
	if (geteuid() != 0 || (ctx->uid == 0 && ctx->gid == 0))
		return 0;
	return fchownat(dirfd, name, ctx->uid, ctx->gid,
			AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
}

static void lfs_create(fuse_req_t req, fuse_ino_t parent, const char *name,
		       mode_t mode, struct fuse_file_info *fi)
{
	arrive(OP_CREATE);
	int dirfd = inode_of(parent)->fd;
	/* O_EXCL as the caller gave it: an exclusive creation fails on any
	 * name already there, a link included. */
	int fd = openat(dirfd, name, (fi->flags & ~O_NOCTTY) | O_CREAT |
			O_NOFOLLOW | O_CLOEXEC, mode);
	if (fd < 0) {
		fuse_reply_err(req, errno);
		return;
	}
	struct fuse_entry_param e;
	int err = give_to_caller(req, dirfd, name);
	if (!err)
		err = entry_of(parent, name, &e);
	if (err) {
		close(fd);
		fuse_reply_err(req, err);
		return;
	}
	fi->fh = (uint64_t)fd;
	fi->direct_io = 1;
	fi->keep_cache = 0;
	handle_opened();
	if (fuse_reply_create(req, &e, fi) != 0) {
		close(fd);
		forget_one(e.ino, 1);
		handle_closed();
	}
}

static void lfs_mkdir(fuse_req_t req, fuse_ino_t parent, const char *name,
		      mode_t mode)
{
	arrive(OP_MKDIR);
	int dirfd = inode_of(parent)->fd;
	if (mkdirat(dirfd, name, mode) != 0) {
		fuse_reply_err(req, errno);
		return;
	}
	int err = give_to_caller(req, dirfd, name);
	if (err)
		fuse_reply_err(req, err);
	else
		reply_entry(req, parent, name);
}

static void lfs_unlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	arrive(OP_UNLINK);
	fuse_reply_err(req, unlinkat(inode_of(parent)->fd, name, 0) != 0
			   ? errno : 0);
}

static void lfs_rmdir(fuse_req_t req, fuse_ino_t parent, const char *name)
{
	arrive(OP_RMDIR);
	fuse_reply_err(req, unlinkat(inode_of(parent)->fd, name, AT_REMOVEDIR)
			   != 0 ? errno : 0);
}

static void lfs_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent,
		     const char *newname)
{
	arrive(OP_LINK);
	/* The file the descriptor stands for, through /proc: a link to it by
	 * a name of its would need the right to link any descriptor. */
	char path[64];
	proc_path(inode_of(ino)->fd, path, sizeof path);
	if (linkat(AT_FDCWD, path, inode_of(newparent)->fd, newname,
		   AT_SYMLINK_FOLLOW) != 0) {
		fuse_reply_err(req, errno);
		return;
	}
	reply_entry(req, newparent, newname);
}

static void lfs_rename(fuse_req_t req, fuse_ino_t parent, const char *name,
		       fuse_ino_t newparent, const char *newname,
		       unsigned int flags)
{
	arrive(OP_RENAME);
	fuse_reply_err(req, renameat2(inode_of(parent)->fd, name,
				      inode_of(newparent)->fd, newname, flags)
			   != 0 ? errno : 0);
}

static void lfs_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr,
			int to_set, struct fuse_file_info *fi)
{
	arrive(OP_SETATTR);
	int fd = inode_of(ino)->fd;
	char path[64];
	proc_path(fd, path, sizeof path);
	int rc = 0;
	if (to_set & FUSE_SET_ATTR_MODE)
		rc = fi ? fchmod((int)fi->fh, attr->st_mode)
			: chmod(path, attr->st_mode);
	if (rc == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)))
		rc = fchownat(fd, "",
			      to_set & FUSE_SET_ATTR_UID ? attr->st_uid
							 : (uid_t)-1,
			      to_set & FUSE_SET_ATTR_GID ? attr->st_gid
							 : (gid_t)-1,
			      AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
	if (rc == 0 && (to_set & FUSE_SET_ATTR_SIZE))
		rc = fi ? ftruncate((int)fi->fh, attr->st_size)
			: truncate(path, attr->st_size);
	if (rc == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME |
				  FUSE_SET_ATTR_CTIME))) {
		struct timespec tv[2] = {
			{ .tv_nsec = UTIME_OMIT }, { .tv_nsec = UTIME_OMIT }
		};
		if (to_set & FUSE_SET_ATTR_ATIME_NOW)
			tv[0].tv_nsec = UTIME_NOW;
		else if (to_set & FUSE_SET_ATTR_ATIME)
			tv[0] = attr->st_atim;
		if (to_set & FUSE_SET_ATTR_MTIME_NOW)
			tv[1].tv_nsec = UTIME_NOW;
		else if (to_set & FUSE_SET_ATTR_MTIME)
			tv[1] = attr->st_mtim;
		/* A change of the ctime alone comes with no other time: the
		 * system sets it on any change, so touching nothing is right. */
		if (tv[0].tv_nsec != UTIME_OMIT || tv[1].tv_nsec != UTIME_OMIT)
			rc = fi ? futimens((int)fi->fh, tv)
				: utimensat(AT_FDCWD, path, tv, 0);
	}
	if (rc != 0) {
		fuse_reply_err(req, errno);
		return;
	}
	struct stat st;
	if (fstatat(fd, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_attr(req, &st, 0);
}

static void lfs_flush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi)
{
	(void)ino;
	(void)fi;
	arrive(OP_FLUSH);
	fuse_reply_err(req, 0);
}

static void lfs_release(fuse_req_t req, fuse_ino_t ino,
			struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_RELEASE);
	/* Closing the descriptor also drops a lock taken through it. */
	int err = close((int)fi->fh) != 0 ? errno : 0;
	handle_closed();
	fuse_reply_err(req, err);
}

static void lfs_flock(fuse_req_t req, fuse_ino_t ino,
		      struct fuse_file_info *fi, int op)
{
	(void)ino;
	arrive(OP_FLOCK);
	fuse_reply_err(req, flock((int)fi->fh, op) != 0 ? errno : 0);
}

struct dir {
	DIR *dp;
	struct dirent *entry;
	off_t offset;
};

static void lfs_opendir(fuse_req_t req, fuse_ino_t ino,
			struct fuse_file_info *fi)
{
	arrive(OP_OPENDIR);
	struct dir *d = calloc(1, sizeof *d);
	if (!d) {
		fuse_reply_err(req, ENOMEM);
		return;
	}
	int fd = openat(inode_of(ino)->fd, ".", O_RDONLY | O_DIRECTORY);
	if (fd < 0 || !(d->dp = fdopendir(fd))) {
		int err = errno;
		if (fd >= 0)
			close(fd);
		free(d);
		fuse_reply_err(req, err);
		return;
	}
	fi->fh = (uintptr_t)d;
	handle_opened();
	if (fuse_reply_open(req, fi) != 0) {
		closedir(d->dp);
		free(d);
		handle_closed();
	}
}

static void lfs_readdir(fuse_req_t req, fuse_ino_t ino, size_t size,
			off_t off, struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_READDIR);
	struct dir *d = (struct dir *)(uintptr_t)fi->fh;
	char *buf = malloc(size ? size : 1);
	if (!buf) {
		fuse_reply_err(req, ENOMEM);
		return;
	}
	if (off != d->offset) {
		seekdir(d->dp, off);
		d->entry = NULL;
		d->offset = off;
	}
	size_t used = 0;
	int err = 0;
	for (;;) {
		if (!d->entry) {
			errno = 0;
			d->entry = readdir(d->dp);
			if (!d->entry) {
				err = errno;
				break;
			}
		}
		struct stat st;
		memset(&st, 0, sizeof st);
		st.st_ino = d->entry->d_ino;
		st.st_mode = (mode_t)d->entry->d_type << 12;
		size_t n = fuse_add_direntry(req, buf + used, size - used,
					     d->entry->d_name, &st,
					     d->entry->d_off);
		if (n > size - used)
			break;
		used += n;
		d->offset = d->entry->d_off;
		d->entry = NULL;
	}
	/* An error after some entries: give those; the next call meets it. */
	if (err && used == 0)
		fuse_reply_err(req, err);
	else
		fuse_reply_buf(req, buf, used);
	free(buf);
}

static void lfs_releasedir(fuse_req_t req, fuse_ino_t ino,
			   struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_RELEASEDIR);
	struct dir *d = (struct dir *)(uintptr_t)fi->fh;
	int err = closedir(d->dp) != 0 ? errno : 0;
	free(d);
	handle_closed();
	fuse_reply_err(req, err);
}

static void lfs_fsyncdir(fuse_req_t req, fuse_ino_t ino, int datasync,
			 struct fuse_file_info *fi)
{
	(void)ino;
	arrive(OP_FSYNCDIR);
	int fd = dirfd(((struct dir *)(uintptr_t)fi->fh)->dp);
	int rc = datasync ? fdatasync(fd) : fsync(fd);
	fuse_reply_err(req, rc != 0 ? errno : 0);
}

static void lfs_statfs(fuse_req_t req, fuse_ino_t ino)
{
	arrive(OP_STATFS);
	struct statvfs sv;
	if (fstatvfs(inode_of(ino)->fd, &sv) != 0)
		fuse_reply_err(req, errno);
	else
		fuse_reply_statfs(req, &sv);
}

static const struct fuse_lowlevel_ops ops = {
	.init = lfs_init,
	.lookup = lfs_lookup,
	.forget = lfs_forget,
	.forget_multi = lfs_forget_multi,
	.getattr = lfs_getattr,
	.readlink = lfs_readlink,
	.open = lfs_open,
	.read = lfs_read,
	.flush = lfs_flush,
	.release = lfs_release,
	.flock = lfs_flock,
	.opendir = lfs_opendir,
	.readdir = lfs_readdir,
	.releasedir = lfs_releasedir,
	.statfs = lfs_statfs,
	.create = lfs_create,
	.write = lfs_write,
	.fsync = lfs_fsync,
	.fsyncdir = lfs_fsyncdir,
	.mkdir = lfs_mkdir,
	.unlink = lfs_unlink,
	.rmdir = lfs_rmdir,
	.link = lfs_link,
	.rename = lfs_rename,
	.setattr = lfs_setattr,
};

/* The counts as "name count" lines, written with write(2) alone so that a
 * signal handler may call it; with `take`, each count is zeroed as it is
 * read. */
static int write_counts(int fd, int take)
{
	for (int i = 0; i < OP_COUNT; i++) {
		char line[64];
		size_t len = strlen(op_names[i]);
		memcpy(line, op_names[i], len);
		line[len++] = ' ';
		char digits[24];
		size_t nd = 0;
		unsigned long v =
			take ? atomic_exchange_explicit(&counts[i], 0,
							memory_order_relaxed)
			     : atomic_load_explicit(&counts[i],
						    memory_order_relaxed);
		do {
			digits[nd++] = (char)('0' + v % 10);
			v /= 10;
		} while (v);
		while (nd)
			line[len++] = digits[--nd];
		line[len++] = '\n';
		for (size_t done = 0; done < len;) {
			ssize_t n = write(fd, line + done, len - done);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				return -1;
			done += (size_t)n;
		}
	}
	return 0;
}

static void on_usr1(int sig)
{
	(void)sig;
	int saved = errno;
	(void)write_counts(STDERR_FILENO, 0);
	errno = saved;
}

static const char *ask_fifo, *answer_fifo;

/* Each time a writer opens and closes ASK: once every handle is released,
 * the counts since the last time are written to ANSWER and zeroed; the
 * reader of ANSWER sees them whole at its end of file. Nothing between
 * commands goes through the mount, so the counts are a command's own. */
static void *take_counts(void *unused)
{
	(void)unused;
	for (;;) {
		int fd = open(ask_fifo, O_RDONLY | O_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR)
				continue;
			perror(ask_fifo);
			return NULL;
		}
		char buf[64];
		ssize_t n;
		while ((n = read(fd, buf, sizeof buf)) > 0 ||
		       (n < 0 && errno == EINTR))
			;
		close(fd);
		pthread_mutex_lock(&open_lock);
		while (open_handles != 0)
			pthread_cond_wait(&all_closed, &open_lock);
		pthread_mutex_unlock(&open_lock);
		int out;
		while ((out = open(answer_fifo, O_WRONLY | O_CLOEXEC)) < 0 &&
		       errno == EINTR)
			;
		if (out < 0 || write_counts(out, 1) != 0) {
			perror(answer_fifo);
			if (out >= 0)
				close(out);
			return NULL;
		}
		close(out);
	}
}

static void usage(void)
{
	fprintf(stderr, "usage: latencyfs [--delay MS] [--threads N] "
		"[--counts FILE] [--ask FIFO --answer FIFO] SOURCE MOUNTPOINT\n");
	exit(2);
}

static long number(const char *s, long most)
{
	char *end;
	errno = 0;
	long v = strtol(s, &end, 10);
	if (errno || end == s || *end || v < 0 || v > most)
		usage();
	return v;
}

int main(int argc, char **argv)
{
	long delay_ms = 0, threads = 64;
	const char *counts_file = NULL, *source = NULL, *mountpoint = NULL;
	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--delay") && i + 1 < argc)
			delay_ms = number(argv[++i], 60000);
		else if (!strcmp(argv[i], "--threads") && i + 1 < argc)
			threads = number(argv[++i], 1024);
		else if (!strcmp(argv[i], "--counts") && i + 1 < argc)
			counts_file = argv[++i];
		else if (!strcmp(argv[i], "--ask") && i + 1 < argc)
			ask_fifo = argv[++i];
		else if (!strcmp(argv[i], "--answer") && i + 1 < argc)
			answer_fifo = argv[++i];
		else if (argv[i][0] == '-' || mountpoint)
			usage();
		else if (!source)
			source = argv[i];
		else
			mountpoint = argv[i];
	}
	if (!mountpoint || threads < 1 || !ask_fifo != !answer_fifo)
		usage();
	delay.tv_sec = delay_ms / 1000;
	delay.tv_nsec = delay_ms % 1000 * 1000000L;

	root.fd = open(source, O_PATH | O_DIRECTORY);
	if (root.fd < 0) {
		perror(source);
		return 1;
	}
	root.nlookup = 2;

	char *fuse_argv[] = { argv[0], "-o", "fsname=latencyfs,subtype=latencyfs",
			      NULL };
	struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
	struct fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, NULL);
	if (!se)
		return 1;
	int rc = 1;
	struct sigaction sa;
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = on_usr1;
	sa.sa_flags = SA_RESTART;
	if (fuse_set_signal_handlers(se) != 0 ||
	    sigaction(SIGUSR1, &sa, NULL) != 0) {
		perror("latencyfs: signal handlers");
		goto destroy;
	}
	if (fuse_session_mount(se, mountpoint) != 0)
		goto handlers;
	/* Mounted: say so, and let go of standard output so that a reader
	 * waiting for the line sees it end. */
	if (puts("mounted") == EOF || fclose(stdout) != 0) {
		perror("latencyfs: standard output");
		goto unmount;
	}
	pthread_t taker;
	if (ask_fifo && (errno = pthread_create(&taker, NULL, take_counts,
						NULL)) != 0) {
		perror("latencyfs: the thread that takes the counts");
		goto unmount;
	}
	if (ask_fifo)
		pthread_detach(taker);
	struct fuse_loop_config *cfg = fuse_loop_cfg_create();
	if (!cfg) {
		fprintf(stderr, "latencyfs: no loop configuration\n");
		goto unmount;
	}
	fuse_loop_cfg_set_max_threads(cfg, (unsigned)threads);
	/* Keep the threads alive between bursts instead of starting anew. */
	fuse_loop_cfg_set_idle_threads(cfg, (unsigned)threads);
	rc = fuse_session_loop_mt(se, cfg) != 0;
	fuse_loop_cfg_destroy(cfg);
unmount:
	fuse_session_unmount(se);
handlers:
	fuse_remove_signal_handlers(se);
destroy:
	fuse_session_destroy(se);

	int out = STDERR_FILENO;
	if (counts_file) {
		out = open(counts_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
			   0644);
		if (out < 0) {
			perror(counts_file);
			return 1;
		}
	}
	if (write_counts(out, 0) != 0 || (counts_file && close(out) != 0)) {
		perror(counts_file ? counts_file : "latencyfs: standard error");
		return 1;
	}
	return rc;
}
