// Stand-ins for desktop programs (the folder picker and the like): shell scripts in a folder
// of their own, which is the server's whole PATH, so no real desktop program is ever reached.
// Every call is recorded; a stand-in can be replaced or removed while the server runs.
import { chmod, mkdtemp, readFile, rm, unlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

export async function makeFakePrograms() {
  const folder = await mkdtemp(path.join(tmpdir(), "quillmere-programs-"));
  const program = (name) => path.join(folder, name);
  return {
    folder,
    // `script` is shell text run after the call was recorded, with the arguments in "$@";
    // only shell built-ins and absolute paths work there.
    async install(name, script) {
      // One line per call, each argument ended by the unit separator (0x1f).
      const record = `for a in "$@"; do printf '%s\\037' "$a"; done >> '${program(name)}.calls'; echo >> '${program(name)}.calls'`;
      await writeFile(program(name), `#!/bin/sh\n${record}\n${script}\n`);
      await chmod(program(name), 0o755);
    },
    remove: (name) => unlink(program(name)),
    // The argument lists of every call so far, oldest first.
    async calls(name) {
      const text = await readFile(`${program(name)}.calls`, "utf8").catch(() => "");
      return text.split("\n").filter(Boolean).map((line) => line.split("\x1f").slice(0, -1));
    },
    cleanUp: () => rm(folder, { recursive: true, force: true }),
  };
}
