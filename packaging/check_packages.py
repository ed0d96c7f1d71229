#!/usr/bin/env python3
"""Checks what `cmake --install` and CPack make of a build tree.

    check_packages.py BUILD_DIR deb|zip CONFIG

deb: the install tree holds the three programs in bin/, their compressed
manual pages in share/man/man1/ and the Polish versions in share/man/pl/man1/,
the copyright file and the changelog in share/doc/perstam/, the pages
render without a warning, man finds the Polish ones for a Polish reader,
the installed kprnapraw repairs a file with the perstam installed beside it,
and the .deb holds the same with sound metadata. A Release build's
programs are hardened. Where lintian is installed, it finds no error and
no warning in the .deb (nor, in a Release build, missing hardening).
zip: the install tree and the .zip hold the three .exe files, CZYTAJ.txt
(which tells of each) and LICENSE.txt, nothing else; each .exe carries
its version information (the package's version, its name, what it does
in Polish, the product, the licence's copyright) and a manifest (asInvoker,
Windows 10/11 among the systems, long-path aware).
"""
import calendar
import email.utils
import gzip
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree
import zipfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def files_under(root):
    found = set()
    for dirpath, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


def cpack_value(build, name):
    with open(os.path.join(build, "CPackConfig.cmake"), encoding="utf-8") as f:
        m = re.search(r'set\(%s "([^"]*)"\)' % name, f.read())
    return m.group(1) if m else ""


def run(cmd, **kw):
    print("+", " ".join(cmd))
    return subprocess.run(cmd, capture_output=True, **kw)


def install(build, prefix):
    p = run(["cmake", "--install", build, "--prefix", prefix])
    check(p.returncode == 0, "cmake --install failed: %s" % p.stderr.decode())


def make_package(build, out, epoch=None):
    """The package of a build tree, its time given as SOURCE_DATE_EPOCH
    when epoch is, otherwise left to the build's own rule."""
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    p = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
             "-B", out], env=env)
    check(p.returncode == 0, "cpack failed: %s%s" % (p.stdout.decode(),
                                                     p.stderr.decode()))


def check_programs_start(bindir):
    """The installed programs start and answer as documented."""
    env = dict(os.environ, LC_ALL="C")
    with tempfile.TemporaryDirectory() as cwd:
        p = subprocess.run([os.path.join(bindir, "kprdaty"), "--help"],
                           cwd=cwd, env=env, capture_output=True)
        check(p.returncode == 0 and b"kprdaty" in p.stdout,
              "installed kprdaty --help: %d" % p.returncode)
        p = subprocess.run([os.path.join(bindir, "perstam")], cwd=cwd, env=env,
                           capture_output=True)
        check(p.returncode == 0 and b"PERSTAM.EXE rrrrK880.mm" in p.stdout,
              "installed perstam without an argument: %d" % p.returncode)
        p = subprocess.run([os.path.join(bindir, "kprnapraw"), "--help"],
                           cwd=cwd, env=env, capture_output=True)
        check(p.returncode == 0 and
              b"kprnapraw --backup=KATALOG" in p.stdout,
              "installed kprnapraw --help: %d" % p.returncode)
    check_installed_repair(bindir)


def check_installed_repair(bindir):
    """The installed kprnapraw finds the perstam installed beside it and
    repairs a June file holding July's dates, keeping a copy."""
    env = dict(os.environ, LC_ALL="C")
    # One 400-byte entry: its first date 5 July 2008 at offset 10, the
    # other four empty.
    entry = bytearray(b"\x20" * 400)
    entry[10:14] = struct.pack("<BBH", 5, 7, 2008)
    entry[14:30] = bytes(16)
    with tempfile.TemporaryDirectory() as cwd:
        office = os.path.join(cwd, "biuro")
        os.mkdir(office)
        ledger = os.path.join(office, "2008K880.6")
        with open(ledger, "wb") as f:
            f.write(entry)
        p = subprocess.run([os.path.join(bindir, "kprnapraw"),
                            "--backup=kopie", "--yes", "biuro"],
                           cwd=cwd, env=env, capture_output=True)
        with open(ledger, "rb") as f:
            now = f.read()
        check(p.returncode == 0 and now[10:14] == b"\x05\x06\xd8\x07"
              and now[:10] + now[14:] == bytes(entry[:10] + entry[14:]),
              "installed kprnapraw did not repair the file (exit %d): %s"
              % (p.returncode, p.stdout.decode("cp852", "replace")))
        backups = []
        for dirpath, _, names in os.walk(os.path.join(cwd, "kopie")):
            backups += [os.path.join(dirpath, n) for n in names
                        if n == "2008K880.6"]
        check(len(backups) == 1 and open(backups[0], "rb").read() == entry,
              "installed kprnapraw kept no copy of the file: %s" % backups)


# Two sections each page must have, as they render under the C locale.
SECTIONS = {"man1": (b"EXIT STATUS", b"EXAMPLES"),
            "pl/man1": (b"KOD WYJSCIA", b"PRZYKLADY")}


def check_pages_render(mandir, sections=SECTIONS["man1"]):
    man = shutil.which("man")
    check(man is not None, "man is not installed (package man-db)")
    if not man:
        return
    for page in ("perstam.1.gz", "kprdaty.1.gz", "kprnapraw.1.gz"):
        for locale in ("C", "C.UTF-8"):
            env = dict(os.environ, MANWIDTH="80", LC_ALL=locale)
            p = subprocess.run([man, "--warnings", "-l",
                                os.path.join(mandir, page)],
                               env=env, capture_output=True)
            check(p.returncode == 0 and not p.stderr,
                  "man %s under %s: %s" % (page, locale, p.stderr.decode()))
            if locale == "C":
                check(all(s in p.stdout for s in sections),
                      "man %s under %s lacks its sections" % (page, locale))


def check_polish_pages_found(manroot):
    """man picks the Polish page for a Polish reader, the English one
    otherwise."""
    man = shutil.which("man")
    if not man:
        return
    # -L pl stands for LANG=pl_PL.UTF-8, which needs that locale built.
    # MANPATH rather than -M: man looks into the language directories
    # only of a search path it was given that way.
    base = {k: v for k, v in os.environ.items()
            if not k.startswith(("LC_", "LANG", "MAN"))}
    for args, expected in ((["-L", "pl"], b"PRZYKLADY"), ([], b"EXAMPLES")):
        for page in ("perstam", "kprdaty", "kprnapraw"):
            env = dict(base, MANPATH=manroot, MANWIDTH="80", LC_ALL="C")
            p = subprocess.run([man] + args + [page], env=env,
                               capture_output=True)
            check(p.returncode == 0 and expected in p.stdout,
                  "man %s %s: %s" % (" ".join(args), page,
                                     p.stderr.decode() or "wrong page"))


# Command lines typed so far, in a directory holding the file bilans.txt,
# the directory biuro/ and the file --sam; what bash offers for the last
# word. Each option a program has, and only those.
COMPLETIONS = (
    ("kprdaty --", ["--", "--changes-only", "--exclude=", "--help", "--json",
                    "--period=", "--scan", "--to-change", "--version"]),
    ("kprdaty --s", ["--scan"]),
    ("kprdaty --to", ["--to-change"]),
    ("kprdaty --ver", ["--version"]),
    ("kprdaty --scan bi", ["bilans.txt", "biuro"]),
    ("kprdaty --period ", []),
    ("kprdaty --period=", []),
    ("kprdaty --exclude=", []),
    ("kprdaty -- --s", ["--sam"]),
    ("kprnapraw --", ["--", "--backup=", "--dry-run", "--exclude=", "--help",
                      "--json", "--runs=", "--undo=", "--verify=",
                      "--version", "--yes"]),
    ("kprnapraw --d", ["--dry-run"]),
    ("kprnapraw --vers", ["--version"]),
    ("kprnapraw --backup=bi", ["biuro"]),
    ("kprnapraw --backup bi", ["biuro"]),
    ("kprnapraw --undo=bi", ["bilans.txt", "biuro"]),
    ("kprnapraw --runs=bi", ["biuro"]),
    ("kprnapraw --verify bi", ["bilans.txt", "biuro"]),
    ("kprnapraw --exclude ", []),
    ("kprnapraw --yes --backup=kopie bi", ["bilans.txt", "biuro"]),
)

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def check_completions(directory):
    """The installed completions offer each program's options, names of
    directories or files for their values and arguments, nothing where a
    period or a pattern is wanted."""
    if not os.path.exists(BASH_COMPLETION):
        check(False, "bash-completion is not installed (Debian package "
              "bash-completion): the completions are not tried")
        return
    # Loads bash-completion and one program's completion, fills in what
    # bash gives a completion function, calls the function that program's
    # `complete` names, and prints what it offers, one a line.
    script = r'''
source "$1" || exit 3
source "$2" || exit 3
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
registered=$(complete -p "${COMP_WORDS[0]}") || exit 4
function=${registered#complete -F }
function=${function%% *}
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" \
  "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}"
exit 0
'''
    with tempfile.TemporaryDirectory() as cwd:
        os.mkdir(os.path.join(cwd, "biuro"))
        for name in ("bilans.txt", "--sam"):
            open(os.path.join(cwd, name), "w").close()
        for line, expected in COMPLETIONS:
            # The words as bash splits them: at blanks, and around "=".
            words = []
            for word in line.split(" "):
                parts = word.split("=")
                words += [p for part in parts[:-1] for p in (part, "=")]
                words.append(parts[-1])
            program = words[0]
            p = subprocess.run(
                ["bash", "--norc", "--noprofile", "-c", script, "bash",
                 BASH_COMPLETION, os.path.join(directory, program), line]
                + words, cwd=cwd, capture_output=True)
            offered = sorted(p.stdout.decode().splitlines())
            check(p.returncode == 0 and offered == expected,
                  "completing %r: %r (exit %d) instead of %r %s"
                  % (line, offered, p.returncode, expected,
                     p.stderr.decode()[-500:]))


def check_tools():
    """The tools that read the dependencies off the programs."""
    for tool, package in (("dpkg-shlibdeps", "dpkg-dev"), ("file", "file"),
                          ("dpkg-deb", "dpkg")):
        check(shutil.which(tool) is not None,
              "%s is not installed (Debian package %s)" % (tool, package))


def check_copyright(path):
    """The licence, in Debian's machine-readable copyright format."""
    if not os.path.exists(path):
        check(False, "no copyright file: " + path)
        return
    with open(path, "rb") as f:
        text = f.read()
    paragraphs = text.split(b"\n\n")
    check(paragraphs[0] == b"Format: https://www.debian.org/doc/"
          b"packaging-manuals/copyright-format/1.0/\nUpstream-Name: perstam",
          "copyright: header paragraph: %r" % paragraphs[0])
    files = paragraphs[1].removesuffix(b"\n").split(b"\n") \
        if len(paragraphs) > 1 else []
    check(files[:3] == [b"Files: *", b"Copyright: 2026 The perstam authors",
                        b"License: Expat"],
          "copyright: Files paragraph: %r" % files[:3])
    # The licence's text, every line indented, an empty one as " .".
    body = files[3:]
    check(len(body) == 17 and all(line.startswith(b" ") for line in body),
          "copyright: licence text of %d lines, not all indented"
          % len(body))
    for line in (b" Permission is hereby granted, free of charge, to any "
                 b"person obtaining a copy",
                 b" .",
                 b" THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF "
                 b"ANY KIND, EXPRESS OR",
                 b" SOFTWARE."):
        check(line in body, "copyright: lacks %r" % line)
    check(len(paragraphs) == 2 and text.endswith(b"SOFTWARE.\n"),
          "copyright: stray text after the licence")


def check_changelog(path, version, maintainer):
    """One entry, for this version, by the package's maintainer; gzip
    without a name or a time in its header, so that a rebuild gives the
    same bytes."""
    if not os.path.exists(path):
        check(False, "no changelog: " + path)
        return
    with open(path, "rb") as f:
        packed = f.read()
    # Flags (no FNAME bit) and MTIME of the gzip header.
    check(packed[:3] == b"\x1f\x8b\x08" and packed[3] & 0x08 == 0
          and packed[4:8] == b"\0\0\0\0",
          "changelog.gz: header with a name or a time: %r" % packed[:10])
    lines = gzip.decompress(packed).decode("utf-8").split("\n")
    check(lines[0] == "perstam (%s) unstable; urgency=medium" % version,
          "changelog: first line %r" % lines[0])
    trailers = [line for line in lines if line.startswith(" -- ")]
    check(len(trailers) == 1, "changelog: one entry expected: %r" % trailers)
    m = re.fullmatch(r" -- (.+ <.+>)  (.+)", trailers[0]) if trailers \
        else None
    check(m is not None and m.group(1) == maintainer,
          "changelog: maintainer %r, package names %r"
          % (m and m.group(1), maintainer))
    if m:
        try:
            when = email.utils.parsedate_to_datetime(m.group(2))
            check(email.utils.format_datetime(when) == m.group(2),
                  "changelog: date not in RFC 2822 form: " + m.group(2))
        except (TypeError, ValueError):
            check(False, "changelog: no date: " + m.group(2))


def check_hardening(program):
    """What a hardened build leaves in the program for readelf to see:
    position independent, relocations done at start and made read-only,
    checked C library functions, stack canaries. (Stack-clash probes and
    CET leave no mark once linked with the static runtime, which is not
    built with them.)"""
    name = os.path.basename(program)
    header = run(["readelf", "-hW", program]).stdout.decode()
    dynamic = run(["readelf", "-dW", program]).stdout.decode()
    segments = run(["readelf", "-lW", program]).stdout.decode()
    symbols = run(["readelf", "--dyn-syms", "-W", program]).stdout.decode()
    check(re.search(r"Type:\s+DYN", header) and
          re.search(r"FLAGS_1\)\s+Flags:.*\bPIE\b", dynamic),
          name + " is not a position-independent executable")
    check(re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic) or
          re.search(r"FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic),
          name + " is not linked with -z now")
    check(re.search(r"^\s*GNU_RELRO\b", segments, re.M),
          name + " is not linked with -z relro")
    check(re.search(r"\b__\w+_chk@", symbols),
          name + " calls no fortified function (_FORTIFY_SOURCE)")
    check(re.search(r"\b__stack_chk_fail@", symbols),
          name + " has no stack protector")


def check_lintian(deb, config):
    """Debian's own checker: no error, no warning; in a Release build no
    missing hardening either, which it reports as information."""
    lintian = shutil.which("lintian")
    if not lintian:
        print("SKIP: lintian is not installed (Debian package lintian; "
              "./dev test --all installs it): the .deb is not checked "
              "against Debian's policy")
        return
    p = run([lintian, "--display-level", ">=pedantic",
             "--tag-display-limit", "0", deb])
    out = p.stdout.decode()
    print(out + p.stderr.decode())
    tags = [line for line in out.splitlines() if re.match(r"[EWIPXCO]: ", line)]
    bad = [t for t in tags if t.startswith(("E:", "W:"))
           or (config == "Release" and ": hardening-" in t)]
    check(p.returncode == 0 and not bad,
          "lintian (exit %d): %s" % (p.returncode, bad))


def cache_entries(build):
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"([A-Za-z0-9_.-]+):[A-Z]+=(.*)$", line.rstrip("\n"))
            if m:
                entries[m.group(1)] = m.group(2)
    return entries


def commit_time(source):
    """The time of the commit a git checkout whose top is `source` stands
    at; None for sources that are not one."""
    git = shutil.which("git")
    if not git:
        return None
    top = run([git, "-C", source, "rev-parse", "--show-toplevel"])
    if top.returncode != 0 or os.path.realpath(
            top.stdout.decode().strip()) != os.path.realpath(source):
        return None
    p = run([git, "-C", source, "log", "-1", "--format=%ct"])
    return int(p.stdout) if p.returncode == 0 else None


def ar_members(data):
    """(name, mtime, bytes) of each member of a Unix ar archive."""
    check(data[:8] == b"!<arch>\n", "the .deb is not an ar archive")
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        members.append((header[:16].decode().strip(), int(header[16:28]),
                        data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return members


def package_times(path, epoch):
    """Every time a package stores, as (where, seconds since 1970), a
    .zip's two-second times taken as `epoch` where they stand for it. A
    gzip header's time of 0 says it has none, and is left out."""
    times = []
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".deb"):
        for name, mtime, body in ar_members(data):
            times.append((name, mtime))
            if body[:2] == b"\x1f\x8b":
                gz = struct.unpack("<I", body[4:8])[0]
                if gz:
                    times.append((name + " (gzip header)", gz))
            if ".tar" in name:
                with tarfile.open(fileobj=io.BytesIO(body)) as tar:
                    for entry in tar:
                        times.append((name + ":" + entry.name, entry.mtime))
                        for key in ("atime", "ctime", "mtime"):
                            if key in entry.pax_headers:
                                times.append(
                                    ("%s:%s %s" % (name, entry.name, key),
                                     int(float(entry.pax_headers[key]))))
        return times
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            # Stored in local time, to two seconds below; read as UTC,
            # which is what the packaging sets.
            dos = calendar.timegm(info.date_time + (0, 0, 0))
            times.append((info.filename + " (DOS time)",
                          dos + 1 if dos + 1 == epoch else dos))
            extra = info.extra
            while len(extra) >= 4:
                tag, size = struct.unpack("<HH", extra[:4])
                if tag == 0x5455 and size >= 5:  # the Unix times: mtime first
                    times.append((info.filename + " (extended time)",
                                  struct.unpack("<i", extra[5:9])[0]))
                extra = extra[4 + size:]
    return times


def differences(one, other):
    """Names of the parts in which two packages differ."""
    def parts(path):
        with open(path, "rb") as f:
            data = f.read()
        if not path.endswith(".deb"):
            with zipfile.ZipFile(path) as z:
                return {i.filename: (i.date_time, i.external_attr, i.extra,
                                     z.read(i)) for i in z.infolist()}
        found = {}
        for name, mtime, body in ar_members(data):
            found[name] = body
            if ".tar" in name:
                with tarfile.open(fileobj=io.BytesIO(body)) as tar:
                    for entry in tar:
                        found[name + ":" + entry.name] = (
                            entry.get_info(),
                            tar.extractfile(entry).read()
                            if entry.isfile() else None)
        return found
    a, b = parts(one), parts(other)
    return sorted(k for k in a.keys() | b.keys() if a.get(k) != b.get(k))


def build_elsewhere(build, work):
    """The same sources built again at another path, with the same
    configuration, and packaged; the path of its build tree."""
    cache = cache_entries(build)
    source = cache["CMAKE_HOME_DIRECTORY"]
    copy = os.path.join(work, "another", "place", "perstam")
    git = shutil.which("git")
    listed = run([git, "-C", source, "ls-files", "-z", "-co",
                  "--exclude-standard"]) if git else None
    if listed and listed.returncode == 0:
        # What the sources are now, edits not yet committed included.
        for name in listed.stdout.decode().split("\0"):
            origin = os.path.join(source, name)
            if name and os.path.lexists(origin):
                target = os.path.join(copy, name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(origin, target, follow_symlinks=False)
    else:
        shutil.copytree(source, copy, symlinks=True,
                        ignore=shutil.ignore_patterns("build", ".git"))
    options = ["-DPERSTAM_TESTS=OFF"]
    for name in ("CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS",
                 "CMAKE_EXE_LINKER_FLAGS", "CMAKE_TOOLCHAIN_FILE",
                 "PERSTAM_MAINTAINER"):
        if name in cache:
            value = cache[name]
            if value.startswith(source + "/"):
                value = copy + value[len(source):]
            options.append("-D%s=%s" % (name, value))
    other = os.path.join(copy, "build")
    p = run(["cmake", "-G", cache["CMAKE_GENERATOR"], "-S", copy, "-B", other]
            + options)
    check(p.returncode == 0, "configuring the copy failed: %s"
          % p.stderr.decode())
    if p.returncode == 0:
        p = run(["cmake", "--build", other, "--parallel", "2"])
        check(p.returncode == 0, "building the copy failed: %s%s"
              % (p.stdout.decode()[-3000:], p.stderr.decode()))
    return other if p.returncode == 0 else None


def check_reproducible(build, work, package, config):
    """The package carries the time of the commit the sources stand at,
    in every archive it is made of; and a build of the same sources at
    another path, made at another time, gives the same bytes."""
    source = cache_entries(build)["CMAKE_HOME_DIRECTORY"]
    epoch = commit_time(source)
    if epoch is None:
        print("SKIP: %s is not a git checkout: the package's time is "
              "checked as SOURCE_DATE_EPOCH gives it" % source)
        epoch = 1234567890
        out = os.path.join(work, "packages-epoch")
        make_package(build, out, epoch)
        package = os.path.join(out, os.path.basename(package))
    if not os.path.exists(package):
        check(False, "no package made with SOURCE_DATE_EPOCH")
        return
    wrong = [(where, t) for where, t in package_times(package, epoch)
             if t != epoch]
    check(not wrong, "times in the package other than the commit's (%d): %s"
          % (epoch, wrong[:10]))
    if config != "Release":
        print("SKIP: reproducible: a %s build is not built again elsewhere "
              "(packages to hand out are Release builds)" % config)
        return
    other = build_elsewhere(build, work)
    if other is None:
        return
    out = os.path.join(work, "packages-elsewhere")
    # The copy is not a checkout: it is told the commit's time, as a
    # builder of an unpacked source would be.
    make_package(other, out, epoch)
    again = os.path.join(out, os.path.basename(package))
    if not os.path.exists(again):
        check(False, "the copy made no %s" % os.path.basename(package))
        return
    with open(package, "rb") as f, open(again, "rb") as g:
        same = f.read() == g.read()
    check(same, "%s built at two paths differs in: %s"
          % (os.path.basename(package),
             "" if same else differences(package, again)))


def check_deb(build, work, config):
    expected = {"bin/perstam", "bin/kprdaty", "bin/kprnapraw",
                "share/man/man1/perstam.1.gz", "share/man/man1/kprdaty.1.gz",
                "share/man/man1/kprnapraw.1.gz",
                "share/man/pl/man1/perstam.1.gz",
                "share/man/pl/man1/kprdaty.1.gz",
                "share/man/pl/man1/kprnapraw.1.gz",
                "share/doc/perstam/copyright",
                "share/doc/perstam/changelog.gz",
                "share/bash-completion/completions/kprdaty",
                "share/bash-completion/completions/kprnapraw"}
    check_tools()
    prefix = os.path.join(work, "prefix")
    install(build, prefix)
    check(files_under(prefix) == expected,
          "install tree: %s" % sorted(files_under(prefix)))
    for program in ("bin/perstam", "bin/kprdaty", "bin/kprnapraw"):
        check(os.access(os.path.join(prefix, program), os.X_OK),
              program + " is not executable")
    check_programs_start(os.path.join(prefix, "bin"))
    if config == "Release":
        for program in ("bin/perstam", "bin/kprdaty", "bin/kprnapraw"):
            check_hardening(os.path.join(prefix, program))
    else:
        print("SKIP: hardening: a %s build is not hardened (Release only)"
              % config)
    for sub, sections in SECTIONS.items():
        check_pages_render(os.path.join(prefix, "share/man", sub), sections)
    version = cpack_value(build, "CPACK_PACKAGE_VERSION")
    for page in sorted(expected):
        if page.endswith(".1.gz") and os.path.exists(
                os.path.join(prefix, page)):
            with gzip.open(os.path.join(prefix, page), "rb") as f:
                heading = [line for line in f.read().split(b"\n")
                           if line.startswith(b".TH ")]
            check(len(heading) == 1 and heading[0].split(b'"')[3]
                  == b"perstam " + version.encode(),
                  "%s: heading %r names another version than %s"
                  % (page, heading, version))
    check_polish_pages_found(os.path.join(prefix, "share/man"))

    out = os.path.join(work, "packages")
    make_package(build, out)
    debs = [f for f in os.listdir(out) if f.endswith(".deb")] \
        if os.path.isdir(out) else []
    check(len(debs) == 1, "one .deb expected, found %s" % debs)
    if len(debs) != 1:
        return
    deb = os.path.join(out, debs[0])
    version = cpack_value(build, "CPACK_PACKAGE_VERSION")
    arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    check(debs[0] == "perstam_%s_%s.deb" % (version, arch),
          "package file name: " + debs[0])

    fields = {}
    for name in ("Package", "Version", "Architecture", "Maintainer",
                 "Section", "Priority", "Depends", "Description",
                 "Installed-Size"):
        fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode()
    print(run(["dpkg-deb", "-I", deb]).stdout.decode())
    check(fields["Package"].strip() == "perstam", "Package field")
    check(fields["Version"].strip() == version, "Version field")
    check(fields["Architecture"].strip() == arch, "Architecture field")
    check(re.fullmatch(r"[^<>]+ <[^<>@\s]+@[^<>@\s]+>\s*",
                       fields["Maintainer"]) is not None, "Maintainer field")
    check(fields["Section"].strip() == "utils", "Section field")
    check(fields["Priority"].strip() == "optional", "Priority field")
    entries = [d.strip() for d in fields["Depends"].split(",") if d.strip()]
    depends = [d.split()[0] for d in entries]
    check("libc6" in depends, "Depends lacks libc6: %r" % fields["Depends"])
    # A version on each, so that apt refuses a system too old to run it.
    # (A sanitizer build also needs the sanitizer runtimes, which Debian
    # names without one.)
    check(all(re.fullmatch(r"[a-z0-9.+-]+ \(>= [0-9][^()]*\)", d)
              or re.fullmatch(r"lib(asan|ubsan)[0-9]+", d)
              for d in entries),
          "Depends not versioned: %r" % fields["Depends"])
    # Whatever the programs link beyond libc must be named as well.
    needed = b"".join(run(["ldd", os.path.join(prefix, program)]).stdout
                      for program in ("bin/perstam", "bin/kprdaty",
                                      "bin/kprnapraw"))
    for lib, package in (("libstdc++.so", "libstdc++6"),
                         ("libgcc_s.so", "libgcc-s1")):
        if lib.encode() in needed:
            check(package in depends, "Depends lacks %s: %r"
                  % (package, fields["Depends"]))
    description = fields["Description"].splitlines()
    check(len(description) >= 2 and description[0].strip()
          and all(line.startswith(" ") for line in description[1:])
          and description[1].strip() != description[0].strip(),
          "Description: synopsis and an indented long text expected")
    check(int(fields["Installed-Size"] or 0) > 0, "Installed-Size field")

    listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
    files = {line.split()[-1] for line in listing if line.startswith("-")}
    check(files == {"./usr/" + f for f in expected},
          "package contents: %s" % sorted(files))
    unpacked = os.path.join(work, "unpacked")
    check(run(["dpkg-deb", "-x", deb, unpacked]).returncode == 0,
          "dpkg-deb -x failed")
    check_programs_start(os.path.join(unpacked, "usr/bin"))
    doc = os.path.join(unpacked, "usr/share/doc/perstam")
    check_copyright(os.path.join(doc, "copyright"))
    check_changelog(os.path.join(doc, "changelog.gz"), version,
                    fields["Maintainer"].strip())
    check_completions(os.path.join(unpacked,
                                   "usr/share/bash-completion/completions"))
    check_lintian(deb, config)
    check_reproducible(build, work, deb, config)


def windows_text(prefix, name):
    """The bytes of a text file of the .zip, held to Windows' CR LF line
    ends; None when it is missing (the file list says so)."""
    path = os.path.join(prefix, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        text = f.read()
    check(b"\r\n" in text and b"\n" not in text.replace(b"\r\n", b""),
          "%s must have CR LF line ends" % name)
    return text


def pe_resources(data):
    """The resources of a PE image: {(type, id): bytes} for the first
    language of each, from the resource directory the optional header
    points to. Raises ValueError on a file that is no PE image."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rva, size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rva == 0 or size == 0:
        return {}
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, address, raw_size, raw_at = struct.unpack_from(
            "<IIII", data, table + 40 * i + 8)
        spans.append((address, max(virtual_size, raw_size), raw_at))

    def at(address):
        for start, length, raw in spans:
            if start <= address < start + length:
                return raw + address - start
        raise ValueError("address %#x in no section" % address)

    base = at(rva)

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + numbered):
            key, target = struct.unpack_from("<II", data,
                                             base + offset + 16 + 8 * i)
            yield key, target

    found = {}
    for kind, to_names in entries(0):
        for ident, to_languages in entries(to_names & 0x7FFFFFFF):
            for _, leaf in entries(to_languages & 0x7FFFFFFF):
                where, length = struct.unpack_from("<II", data, base + leaf)
                found.setdefault((kind, ident),
                                 data[at(where):at(where) + length])
    return found


def version_info(block):
    """The fixed file version (four numbers), the strings of each
    StringFileInfo table ({table: {name: value}}) and the translations of
    a VS_VERSIONINFO resource."""
    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        end = offset + length
        key_at = offset + 6
        key_end = key_at
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[key_at:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        children = []
        child = (value_at + value_size + 3) & ~3
        while child < end:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
        return key, kind, value, children

    key, _, fixed, children = node(0)
    if key != "VS_VERSION_INFO" or fixed[:4] != b"\xbd\x04\xef\xfe":
        raise ValueError("no VS_VERSION_INFO")
    ms, ls = struct.unpack_from("<II", fixed, 8)
    version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    tables, translations = {}, []
    for name, _, _, parts in children:
        if name == "StringFileInfo":
            for table, _, _, strings in parts:
                tables[table] = {
                    s: v.decode("utf-16-le").rstrip("\0")
                    for s, _, v, _ in strings}
        elif name == "VarFileInfo":
            for _, _, value, _ in parts:
                translations += [struct.unpack_from("<HH", value, i)
                                 for i in range(0, len(value), 4)]
    return version, tables, translations


# What each program says it is, as Explorer's Properties show it.
EXE_DESCRIPTIONS = {
    "perstam.exe": "Przestawia okres dat w pliku miesięcznym księgi KPR",
    "kprdaty.exe": "Pokazuje daty w plikach księgi KPR; niczego nie zmienia",
    "kprnapraw.exe": "Naprawia okres dat w plikach księgi KPR całego biura",
}

MANIFEST_NS = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def check_exe_resources(name, data, version):
    """The version information and the manifest inside one .exe."""
    try:
        resources = pe_resources(data)
    except (ValueError, struct.error) as e:
        check(False, "%s: its resources cannot be read: %s" % (name, e))
        return
    info = resources.get((16, 1))  # RT_VERSION
    check(info is not None, "%s carries no version information" % name)
    if info is not None:
        try:
            fixed, tables, translations = version_info(info)
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            check(False, "%s: its version information cannot be read: %s"
                  % (name, e))
            return
        numbers = tuple(int(n) for n in version.split(".")) + (0,)
        check(fixed == numbers, "%s: file version %s, not %s"
              % (name, fixed, numbers))
        check(list(tables) == ["041504B0"] and translations == [(0x415, 1200)],
              "%s: version strings for %s %s, not Polish in Unicode"
              % (name, list(tables), translations))
        strings = tables.get("041504B0", {})
        expected = {
            "FileDescription": EXE_DESCRIPTIONS.get(name),
            "FileVersion": version,
            "InternalName": name[:-4],
            "LegalCopyright": "Copyright (c) 2026 The perstam authors",
            "OriginalFilename": name,
            "ProductName": "perstam",
            "ProductVersion": version,
        }
        check(strings == expected, "%s: version strings %s, not %s"
              % (name, strings, expected))
    manifest = resources.get((24, 1))  # RT_MANIFEST, for the process
    check(manifest is not None, "%s carries no manifest" % name)
    if manifest is None:
        return
    try:
        root = xml.etree.ElementTree.fromstring(manifest)
    except xml.etree.ElementTree.ParseError as e:
        check(False, "%s: its manifest is no XML: %s" % (name, e))
        return
    ns = MANIFEST_NS
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                      "v3:requestedExecutionLevel", ns)
    check(level is not None and level.get("level") == "asInvoker"
          and level.get("uiAccess") == "false",
          "%s: the manifest does not ask to run asInvoker" % name)
    systems = [s.get("Id") for s in root.findall(
        "compat:compatibility/compat:application/compat:supportedOS", ns)]
    check(WINDOWS_10 in systems,
          "%s: the manifest names no Windows 10/11 among %s" % (name, systems))
    long_paths = root.find("v3:application/v3:windowsSettings/"
                           "ws2016:longPathAware", ns)
    check(long_paths is not None and long_paths.text == "true",
          "%s: the manifest is not long-path aware" % name)
    identity = root.find("v1:assemblyIdentity", ns)
    check(identity is not None and identity.get("version") == version + ".0",
          "%s: the manifest's identity is not of version %s" % (name, version))


def check_readme_reads_right(text):
    """CZYTAJ.txt as a Windows user meets it: Notepad takes UTF-8 for sure
    by its byte order mark; cmd's type shows it in the console's code
    page, so its first lines, in ASCII, say how to read it there. It tells
    of what a user of the office programs needs."""
    check(text.startswith(b"\xef\xbb\xbf"),
          "CZYTAJ.txt has no UTF-8 byte order mark for Notepad")
    lines = text[3:].split(b"\r\n")
    how = b"chcp 65001 >nul & type CZYTAJ.txt & chcp 852 >nul"
    check(all(b < 0x80 for b in lines[0] + lines[1])
          and how in lines[0] and how in lines[1],
          "CZYTAJ.txt's first lines must say in ASCII how cmd shows it: %r"
          % lines[:2])
    decoded = text.decode("utf-8-sig")
    for needed in ("--yes", "--runs=", "--verify=", "journal.jsonl C:\\KPR\\",
                   "\"File access denied.\"", "\"Tylko do odczytu\"",
                   "\"Read-only\"", "259 znaków", "259 characters",
                   "otwórz cmd", "open cmd"):
        check(needed in decoded, "CZYTAJ.txt does not tell of %s" % needed)


def check_zip(build, work, config):
    expected = {"perstam.exe", "kprdaty.exe", "kprnapraw.exe", "CZYTAJ.txt",
                "LICENSE.txt"}
    prefix = os.path.join(work, "prefix")
    install(build, prefix)
    check(files_under(prefix) == expected,
          "install tree: %s" % sorted(files_under(prefix)))
    text = windows_text(prefix, "CZYTAJ.txt")
    if text is not None:
        check_readme_reads_right(text)
        decoded = text.decode("utf-8-sig")
        check("Zawartość" in decoded and "Contents" in decoded,
              "CZYTAJ.txt must be in Polish and English")
        for exe in ("perstam.exe", "kprdaty.exe", "kprnapraw.exe"):
            check(decoded.count(exe) >= 2,
                  "CZYTAJ.txt must tell of %s in both languages" % exe)
        check("@" not in decoded.replace("@perstam", ""),
              "CZYTAJ.txt has an unreplaced @VARIABLE@")
    text = windows_text(prefix, "LICENSE.txt")
    if text is not None:
        check(text.startswith(b"MIT License\r\n\r\nCopyright (c) 2026 The "
                              b"perstam authors\r\n\r\nPermission is hereby")
              and text.endswith(b"\r\nSOFTWARE.\r\n"),
              "LICENSE.txt is not the MIT licence")

    out = os.path.join(work, "packages")
    make_package(build, out)
    zips = [f for f in os.listdir(out) if f.endswith(".zip")] \
        if os.path.isdir(out) else []
    version = cpack_value(build, "CPACK_PACKAGE_VERSION")
    check(zips == ["perstam-%s-win64.zip" % version],
          "one perstam-VERSION-win64.zip expected, found %s" % zips)
    if len(zips) != 1:
        return
    with zipfile.ZipFile(os.path.join(out, zips[0])) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        check(names == expected, "zip contents: %s" % sorted(names))
        # In the order of their names, not of a file system's listing,
        # which differs from one machine to the next.
        check(z.namelist() == sorted(z.namelist()),
              "zip entries out of order: %s" % z.namelist())
        for exe in ("perstam.exe", "kprdaty.exe", "kprnapraw.exe"):
            if exe in names:
                check(z.read(exe)[:2] == b"MZ", exe + " is not a Windows program")
                check_exe_resources(exe, z.read(exe), version)
    check_reproducible(build, work, os.path.join(out, zips[0]), config)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("deb", "zip"):
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="perstam-packaging-") as work:
        (check_deb if sys.argv[2] == "deb" else check_zip)(build, work,
                                                           sys.argv[3])
    print("packaging: %s" % ("%d check(s) failed" % len(failures)
                             if failures else "everything in place"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
