// Serves the page's folder the way the launcher window serves its embedded files: the same path
// fallbacks, content types and origin header, and on every HTML answer the window's
// content-security policy with the hashes of the six script files added to "script-src".

import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const uiRoot = fileURLToPath(new URL("../../../ui/", import.meta.url));

// Origins of the host's command channel, as the window's policy names them.
export const commandOrigins = ["ipc://localhost", "http://ipc.localhost"];

// The script files in the order their hashes follow "'self'".
const hashedScripts = [
  "/news-tests.js",
  "/operation-tests.js",
  "/update-tests.js",
  "/security.js",
  "/app.js",
  "/security-tests.js",
];

function listFiles(folder) {
  const files = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.set(`/${relative(folder, path).split("\\").join("/")}`, readFileSync(path));
    }
  };
  walk(folder);
  return files;
}

export function scriptHash(bytes) {
  const text = bytes.toString("utf8").replaceAll("\r\n", "\n");
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

export function securityPolicy(files) {
  const hashes = hashedScripts.map((key) => scriptHash(files.get(key)));
  return [
    "default-src 'self'",
    `connect-src ${commandOrigins.join(" ")}`,
    "img-src 'self' data:",
    "frame-src 'self' about:",
    "style-src 'self' 'unsafe-inline'",
    `script-src 'self' ${hashes.join(" ")}`,
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

const typesByExtension = [
  [".css", "text/css"],
  [".js", "text/javascript"],
  [".html", "text/html"],
];

function contentType(path, body) {
  if (path.endsWith(".svg")) return "image/svg+xml";
  if (/^\s*<(!doctype html|html|head|body)/i.test(body.subarray(0, 512).toString("utf8"))) return "text/html";
  for (const [extension, type] of typesByExtension) if (path.endsWith(extension)) return type;
  return "application/octet-stream";
}

// Starts the server on a free loopback port; `requests` collects every path asked for.
export async function startServer() {
  const files = listFiles(uiRoot);
  const policy = securityPolicy(files);
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    let path = request.url.split(/[?#]/)[0];
    if (path.endsWith("/")) path = path.slice(0, -1);
    try {
      path = decodeURIComponent(path);
    } catch {
      path = "";
    }
    path = path === "" ? "index.html" : path.replace(/^\//, "");
    const key = [`/${path}`, `/${path}.html`, `/${path}/index.html`, "/index.html"].find((k) => files.has(k));
    const origin = `http://${request.headers.host}`;
    const body = files.get(key);
    const headers = { "Content-Type": contentType(path, body), "Access-Control-Allow-Origin": origin };
    if (key.endsWith(".html")) headers["Content-Security-Policy"] = policy;
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    policy,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
