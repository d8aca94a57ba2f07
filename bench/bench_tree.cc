// Lays out the benchmark tree of the walk and hashing benchmarks: folders of ~50 files in the
// shapes of a home folder (Downloads, Desktop, ...), ~93% of them in repeated sizes and a
// third of those exact copies, plus what the safety rules skip (tool folders, hidden folders,
// packages, links, noise files and Office lock files).
//   bench_tree ROOT [FILES]   (ROOT must not exist yet; FILES defaults to 200000)
// Generate it under /tmp or /work/bench-data and remove it afterwards: it takes ~2.3 GB.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

std::string random_content(Random& random, std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = random.next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) content[i + k] = static_cast<char>(word >> (8 * k));
  }
  return content;
}

const char* const TOPS[] = {"Downloads", "Desktop", "Documents", "Pictures", "Projects"};
const char* const EXTENSIONS[] = {"pdf", "jpg", "png", "txt", "docx", "xlsx", "zip", "mov"};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [FILES]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  long files = argc > 2 ? std::atol(argv[2]) : 200000;
  make_dir(root);
  Random random;
  std::map<std::size_t, std::string> first_of_size;  // content to copy for exact duplicates
  long written = 0, folder = 0, unique_sizes = 0;
  while (written < files) {
    std::string top = root + "/" + TOPS[folder % 5];
    if (folder < 5) make_dir(top);
    std::string dir = top + "/folder_" + std::to_string(folder);
    make_dir(dir);
    if (folder % 20 == 7) {  // what the rules skip, with contents that must never be seen
      for (const char* skipped : {".git", "node_modules", ".cache", "Tool.app"}) {
        make_dir(dir + "/" + skipped);
        for (int i = 0; i < 10; ++i) write_file(dir + "/" + skipped + "/f" + std::to_string(i), "x");
      }
      write_file(dir + "/.DS_Store", "ds");
      write_file(dir + "/~$Budget.xlsx", "lock");
      ::symlink("folder_link_target", (dir + "/link-to-dir").c_str());
      ::symlink("missing", (dir + "/dangling").c_str());
    }
    for (int i = 0; i < 50 && written < files; ++i, ++written) {
      std::string name = "file " + std::to_string(written);
      if (written % 9 == 4) name += " copy";
      name += std::string(".") + EXTENSIONS[written % 8];
      std::size_t size;
      std::string content;
      if (written % 14 == 13) {  // a size of its own (never a multiple of 512)
        size = 20481 + 2 * static_cast<std::size_t>(unique_sizes++);
        content = random_content(random, size);
      } else {
        size = 512 * (1 + random.next() % 40);
        auto it = first_of_size.find(size);
        if (it != first_of_size.end() && random.next() % 3 == 0) content = it->second;
        else content = random_content(random, size);
        first_of_size.emplace(size, content);
      }
      write_file(dir + "/" + name, content);
    }
    ++folder;
  }
  std::printf("%ld files in %ld folders under %s\n", written, folder, root.c_str());
  return 0;
}
