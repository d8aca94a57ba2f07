#!/usr/bin/env python3
"""Generates a deterministic, realistic home-folder tree for benchmarks.

Downloads, Desktop, Documents and Pictures with photos, documents, small notes and a few large
videos; about 15% of the files are exact copies under copy-style names ("photo (1).jpg",
"report copy.pdf", "Copy of notes.txt"), mostly of documents and notes, some files share a size
but differ, and there are office lock files ("~$..."), noise files (.DS_Store), hidden and tool
folders (.cache, .git, node_modules, __pycache__, venv) and symbolic links to files and folders.
About a third of the entries lie where a default scan does not look, as in a home folder with a
few projects in it. 200,000 entries come to about 5.5 GiB, of which a scan records about 130,000
files and hashes about 115,000 (1.5 GiB). The same seed and file count always give the same tree
(names, bytes and modification times).

    bench/make_tree.py TARGET [--files N] [--seed S]
"""
import argparse
import os
import random
import sys

BUFFER_BYTES = 64 << 20
HEADER_BYTES = 32
RARELY_COPIED_ABOVE = 256 << 10

TOPS = ["Downloads", "Desktop", "Documents", "Pictures"]
PHOTO_EXT = [".jpg", ".jpg", ".jpg", ".heic", ".png"]
DOC_EXT = [".pdf", ".pdf", ".docx", ".xlsx", ".pptx", ".pages", ".zip"]
SMALL_EXT = [".txt", ".md", ".csv", ".json", ".py", ".html"]
VIDEO_EXT = [".mov", ".mp4"]
WORDS = ["report", "invoice", "holiday", "notes", "budget", "scan", "family", "draft", "meeting",
         "receipt", "contract", "summary", "plan", "letter", "slides", "export", "backup", "photo",
         "IMG", "Screenshot 2024-03-0", "résumé", "Übersicht", "taxes", "project", "recipe"]
COPY_STYLES = ["{stem} (1){ext}", "{stem} (2){ext}", "{stem} copy{ext}", "{stem} copy 2{ext}",
               "Copy of {stem}{ext}", "{stem}-1{ext}"]
TOOL_FOLDERS = ["node_modules", ".git", "__pycache__", "venv", ".venv"]
HIDDEN_FOLDERS = [".cache", ".config", ".thumbnails"]


class Tree:
    def __init__(self, target, files, seed):
        self.target = target
        self.files = files
        self.rng = random.Random(seed)
        self.buffer = random.Random(seed + 1).randbytes(BUFFER_BYTES)
        self.names = set()
        self.originals = []  # (path, content id, size)
        self.folders = {top: [] for top in TOPS}
        self.made = 0
        self.bytes = 0
        self.base_time = 1_700_000_000

    def content(self, content_id, size):
        header = (b"%031d\n" % content_id)[:HEADER_BYTES]
        if size <= HEADER_BYTES:
            return header[:size]
        offset = (content_id * 7919) % (BUFFER_BYTES // 2)
        body = size - HEADER_BYTES
        parts = [header]
        while body > 0:
            piece = self.buffer[offset:offset + body]
            parts.append(piece)
            body -= len(piece)
            offset = 0
        return b"".join(parts)

    def unique(self, folder, name):
        path = os.path.join(folder, name)
        n = 2
        stem, ext = os.path.splitext(name)
        while path in self.names:
            path = os.path.join(folder, f"{stem} {n}{ext}")
            n += 1
        self.names.add(path)
        return path

    def write(self, path, content_id, size):
        with open(path, "wb") as out:
            out.write(self.content(content_id, size))
        stamp = self.base_time + self.rng.randrange(0, 3 * 365 * 86400)
        os.utime(path, (stamp, stamp))
        self.made += 1
        self.bytes += size

    def make_folders(self):
        rng = self.rng
        per_folder = 60
        count = max(4, self.files // per_folder)
        layout = {
            "Downloads": ["", "Archive", "Archive/2023", "Installers", "Mail attachments"],
            "Desktop": ["", "To sort", "Screenshots", "Old desktop"],
            "Documents": ["Work", "Work/Clients", "Taxes", "Letters", "Manuals", "School", "Recipes"],
            "Pictures": ["2019", "2020", "2021/Holiday", "2022/Family", "2023", "Exports", "Phone"],
        }
        for top, subs in layout.items():
            for sub in subs:
                self.folders[top].append(os.path.join(self.target, top, sub))
        for i in range(count):
            top = TOPS[i % 4]
            base = rng.choice(self.folders[top])
            self.folders[top].append(os.path.join(base, f"{rng.choice(WORDS)} {i:04d}"))
        for folders in self.folders.values():
            for folder in folders:
                os.makedirs(folder, exist_ok=True)

    def pick_kind(self):
        r = self.rng.random()
        if r < 0.0013:
            return "video"
        if r < 0.13:
            return "photo"
        if r < 0.38:
            return "doc"
        return "small"

    def new_original(self):
        rng = self.rng
        kind = self.pick_kind()
        if kind == "video":
            top, ext, size = rng.choice(["Downloads", "Desktop"]), rng.choice(VIDEO_EXT), \
                rng.randrange(8 << 20, 48 << 20)
            name = f"{rng.choice(['Movie', 'Clip', 'Screen Recording'])} {self.made}{ext}"
        elif kind == "photo":
            top, ext = rng.choice(["Pictures", "Pictures", "Pictures", "Desktop", "Downloads"]), \
                rng.choice(PHOTO_EXT)
            size = int(min(4 << 20, rng.lognormvariate(11.4, 0.9)))
            name = f"IMG_{self.made:05d}{ext}" if rng.random() < 0.7 else \
                f"{rng.choice(WORDS)} {self.made}{ext}"
        elif kind == "doc":
            top, ext = rng.choice(["Documents", "Documents", "Downloads", "Desktop"]), \
                rng.choice(DOC_EXT)
            size = int(min(2 << 20, rng.lognormvariate(9.6, 1.2)))
            name = f"{rng.choice(WORDS)} {self.made}{ext}"
        else:
            top, ext = rng.choice(TOPS), rng.choice(SMALL_EXT)
            size = int(min(64 << 10, rng.lognormvariate(6.8, 1.1)))
            name = f"{rng.choice(WORDS)} {self.made}{ext}"
        path = self.unique(rng.choice(self.folders[top]), name)
        content_id = self.made + 1
        self.write(path, content_id, size)
        self.originals.append((path, content_id, size))

    def copied_original(self):
        """An original to copy or to imitate in size: documents and notes far more often than
        large photos and videos, as people copy and edit them."""
        rng = self.rng
        path, content_id, size = rng.choice(self.originals)
        while size > RARELY_COPIED_ABOVE and rng.random() < 0.9:
            path, content_id, size = rng.choice(self.originals)
        return path, content_id, size

    def new_copy(self):
        rng = self.rng
        path, content_id, size = self.copied_original()
        stem, ext = os.path.splitext(os.path.basename(path))
        if rng.random() < 0.6:
            folder = os.path.dirname(path)
            name = rng.choice(COPY_STYLES).format(stem=stem, ext=ext)
        else:  # the same name in another folder, as a second download or a moved backup
            folder = rng.choice(self.folders[rng.choice(TOPS)])
            name = os.path.basename(path)
        self.write(self.unique(folder, name), content_id, size)

    def new_same_size(self):
        rng = self.rng
        path, _, size = self.copied_original()
        stem, ext = os.path.splitext(os.path.basename(path))
        target = self.unique(rng.choice(self.folders[rng.choice(TOPS)]), f"{stem} edited{ext}")
        self.write(target, 10_000_000 + self.made, size)

    def new_lock_file(self):
        rng = self.rng
        path, _, _ = rng.choice(self.originals)
        stem, _ = os.path.splitext(os.path.basename(path))
        folder = os.path.dirname(path)
        self.write(self.unique(folder, f"~${stem[2:] or stem}.docx"), 20_000_000 + self.made, 162)

    def new_left_out(self):
        """A file a default scan leaves out: in a hidden or tool folder, or a noise file."""
        rng = self.rng
        base = rng.choice(self.folders[rng.choice(["Documents", "Desktop"])])
        r = rng.random()
        if r < 0.2:
            self.write(self.unique(base, ".DS_Store"), 30_000_000 + self.made, 6148)
            return
        sub = rng.choice(TOOL_FOLDERS if r < 0.6 else HIDDEN_FOLDERS)
        folder = os.path.join(base, sub, rng.choice(["lib", "objects", "data", "cache"]))
        os.makedirs(folder, exist_ok=True)
        size = int(min(64 << 10, rng.lognormvariate(7.5, 1.3)))
        content_id = self.made + 1 if rng.random() < 0.7 else rng.choice(self.originals)[1]
        self.write(self.unique(folder, f"{rng.choice(WORDS)}_{self.made}.dat"), content_id, size)

    def new_link(self):
        rng = self.rng
        path, _, _ = rng.choice(self.originals)
        folder = rng.choice(self.folders[rng.choice(TOPS)])
        if rng.random() < 0.8:
            target, name = path, "Link to " + os.path.basename(path)
        else:
            target, name = os.path.dirname(path), "Shortcut to folder"
        link = self.unique(folder, name)
        os.symlink(target, link)
        self.made += 1

    def build(self):
        self.make_folders()
        rng = self.rng
        while self.made < self.files:
            r = rng.random()
            if not self.originals or r < 0.40:
                self.new_original()
            elif r < 0.55:
                self.new_copy()
            elif r < 0.58:
                self.new_same_size()
            elif r < 0.585:
                self.new_lock_file()
            elif r < 0.99:
                self.new_left_out()
            else:
                self.new_link()


def make_tree(target, files, seed=1):
    """Builds the tree under target (created) and returns (entries made, bytes written)."""
    os.makedirs(target, exist_ok=True)
    tree = Tree(target, files, seed)
    tree.build()
    return tree.made, tree.bytes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("target")
    parser.add_argument("--files", type=int, default=40000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    made, written = make_tree(args.target, args.files, args.seed)
    print(f"{made} entries, {written / (1 << 30):.2f} GiB in {args.target}", file=sys.stderr)


if __name__ == "__main__":
    main()
