# Homebrew formula: builds Quillmere from the repository's main branch with Apple's clang.
#   brew install --HEAD packaging/homebrew/quillmere.rb
class Quillmere < Formula
  desc "Finds duplicate files in your own folders and cleans them up without surprises"
  homepage "https://github.com/quillmere/quillmere"
  license :cannot_represent
  head "https://github.com/quillmere/quillmere.git", branch: "main"

  depends_on "boost" => :build
  depends_on "cmake" => :build
  depends_on "googletest" => :build
  depends_on "ninja" => :build
  depends_on "nlohmann-json" => :build
  depends_on "icu4c"
  depends_on macos: :big_sur
  depends_on "simdjson"
  depends_on "sqlite"

  def install
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja",
           "-DCMAKE_PREFIX_PATH=#{Formula["icu4c"].opt_prefix};#{Formula["sqlite"].opt_prefix}",
           *std_cmake_args
    system "cmake", "--build", "build", "--target", "quillmere"
    system "cmake", "--install", "build"
  end

  test do
    port = free_port
    environment = {
      "HOME"                 => testpath.to_s,
      "QUILLMERE_PORT"       => port.to_s,
      "QUILLMERE_NO_BROWSER" => "1",
    }
    server = spawn(environment, bin/"quillmere", out: File::NULL, err: File::NULL)
    begin
      dashboard = nil
      50.times do
        dashboard = Utils.popen_read("curl", "-sf", "http://127.0.0.1:#{port}/api/dashboard")
        break if $CHILD_STATUS.success?

        sleep 0.2
      end
      assert_match "\"latest_scan\": null", dashboard
    ensure
      Process.kill("INT", server)
      Process.wait(server)
    end
  end
end
