// Article sanitiser and image admission: the page's own defence for the two parts of a news
// article that come from outside, its HTML body and its image source. Works on detached nodes
// only and returns text or a truth value; it never touches the page.

const allowed = new Set(["P", "STRONG", "EM", "UL", "OL", "LI", "BR"]);
const blocked = new Set(["SCRIPT", "STYLE", "IFRAME", "OBJECT", "EMBED", "SVG", "MATH", "TEMPLATE"]);

export const allowedImages = new Set(["assets/news-course.svg", "assets/news-community.svg"]);

const pngPrefix = "data:image/png;base64,";
const maxDataLength = 5592408;
const maxImageBytes = 4194304;
const base64Form = /^[A-Za-z0-9+/]+={0,2}$/;
const pngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const maxItems = 32768;
const maxDepth = 64;

// True for the two built-in illustrations and for the canonical base64 text of a PNG file within
// the size limit. Only the first twelve and the last four characters are ever decoded.
export function allowedImage(value) {
  if (allowedImages.has(value)) return true;
  if (typeof value !== "string" || !value.startsWith(pngPrefix)) return false;
  const data = value.slice(pngPrefix.length);
  // The cheap length rules come first, so an oversized text is refused before it is scanned.
  if (data.length === 0 || data.length > maxDataLength || data.length % 4 !== 0) return false;
  if (!base64Form.test(data)) return false;
  const pad = data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0;
  if ((data.length / 4) * 3 - pad > maxImageBytes) return false;
  try {
    const last = data.slice(-4);
    if (btoa(atob(last)) !== last) return false;
    const head = atob(data.slice(0, 12));
    if (head.length < pngSignature.length) return false;
    return pngSignature.every((byte, index) => head.charCodeAt(index) === byte);
  } catch {
    return false;
  }
}

// Rebuilds an article body from scratch: text, and the seven formatting elements without any
// attribute. Everything else is unwrapped or dropped. An explicit stack keeps deep input off the
// call stack; the work is bounded by the item budget and the output nesting by the depth limit.
export function sanitizeBody(html) {
  const source = document.createElement("template");
  source.innerHTML = String(html);
  const output = document.createElement("div");
  const stack = [];
  const pushChildren = (nodes, parent, depth) => {
    for (let index = nodes.length - 1; index >= 0; index -= 1) {
      stack.push({ node: nodes[index], parent, depth });
    }
  };
  pushChildren(source.content.childNodes, output, 0);
  let taken = 0;
  while (stack.length > 0 && taken < maxItems) {
    taken += 1;
    const { node, parent, depth } = stack.pop();
    if (node.nodeType === Node.TEXT_NODE) {
      parent.appendChild(document.createTextNode(node.data));
      continue;
    }
    if (node.nodeType !== Node.ELEMENT_NODE || depth >= maxDepth) continue;
    const name = node.tagName.toUpperCase();
    if (blocked.has(name)) continue;
    let target = parent;
    if (allowed.has(name)) {
      target = document.createElement(name.toLowerCase());
      parent.appendChild(target);
    }
    pushChildren(node.childNodes, target, depth + 1);
  }
  return output.innerHTML;
}

const articleHead =
  "<!doctype html>" +
  '<html lang="fr">' +
  "<head>" +
  '<meta charset="utf-8">' +
  '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; style-src \'unsafe-inline\'">' +
  "<style>" +
  "body{margin:0;padding:4px 8px 24px;color:#253d37;font:17px/1.8 Georgia,serif}p{margin:0 0 1em}strong{color:#123d32}li{margin-bottom:.4em}" +
  "</style>" +
  "</head>" +
  "<body>";

// The whole document of the article frame: a head that forbids every load, then the rebuilt body.
export function articleDocument(html) {
  return articleHead + sanitizeBody(html) + "</body></html>";
}
