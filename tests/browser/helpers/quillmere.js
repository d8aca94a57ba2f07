// Starts the real build/quillmere on a free loopback port with a fresh temporary HOME, and
// stops it again. The server prints its address once it listens, so tests wait for that line.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { chmod, chown, cp, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const BINARY = process.env.QUILLMERE_BINARY || path.join(ROOT, "build", "quillmere");
const START_TIMEOUT_MS = 20000;
export const NOBODY = 65534;

// Whether the server of this checkout offers the route ending in `suffix` ("/overview"): its
// route table names it. Tests of what a page does with a newer route skip where it is missing.
export const serverOffers = (suffix) =>
  readFileSync(path.join(ROOT, "src", "web", "router.cc"), "utf8").includes(`"${suffix}"`);

// `env` is laid over the test's own environment (a PATH of stand-in programs, for example).
// `unprivileged`: the server gives up root (it runs as "nobody"), so that permission bits
// apply to it even though the tests run as root.
export async function startQuillmere({ env = {}, unprivileged = false } = {}) {
  const home = await mkdtemp(path.join(tmpdir(), "quillmere-home-"));
  const user = unprivileged && process.getuid() === 0 ? { uid: NOBODY, gid: NOBODY } : {};
  let binary = BINARY;
  if (user.uid !== undefined) {
    await chown(home, NOBODY, NOBODY);
    binary = await copyWhereNobodyReaches(home);
  }
  const child = spawn(binary, [], {
    ...user,
    cwd: home,
    // Port 0: the system picks a free port and the start line names it.
    // The digest cache, the registry of review folders and the instance lock go under the
    // temporary home, whatever the tests' own environment says.
    env: {
      ...process.env,
      HOME: home,
      XDG_CACHE_HOME: path.join(home, ".cache"),
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      QUILLMERE_PORT: "0",
      QUILLMERE_NO_BROWSER: "1",
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Quillmere did not start:\n${output}`)), START_TIMEOUT_MS);
    const onData = (chunk) => {
      output += chunk;
      const match = /Quillmere is running at (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("error", (error) => reject(error));
    child.on("exit", (code) => reject(new Error(`Quillmere exited with ${code}:\n${output}`)));
  });
  child.stderr.on("data", (chunk) => process.stderr.write(`[quillmere] ${chunk}`));
  return {
    url,
    home,
    // JSON API calls for setting up a test (the pages themselves go through the browser).
    async api(method, route, body) {
      const response = await fetch(url + route, {
        method,
        headers: body ? { "Content-Type": "application/json" } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      const data = await response.json();
      if (!response.ok) throw new Error(`${method} ${route}: ${response.status} ${JSON.stringify(data)}`);
      return data;
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGINT");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
        await exited;
        clearTimeout(timer);
      }
      await rm(home, { recursive: true, force: true });
    },
  };
}

// The checkout may lie in a folder that "nobody" cannot enter (root's home): the program and
// the resources it finds beside itself are copied into `home`.
async function copyWhereNobodyReaches(home) {
  const bundle = path.join(home, ".quillmere-program");
  for (const name of ["templates", "static"]) {
    await cp(path.join(ROOT, name), path.join(bundle, name), { recursive: true });
  }
  await cp(BINARY, path.join(bundle, "quillmere"));
  await chmod(bundle, 0o755);
  return path.join(bundle, "quillmere");
}
