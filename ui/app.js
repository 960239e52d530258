// The launcher page's script: the game panel, the launcher update box, the readiness
// acknowledgement and the news. Everything shown comes from the answers to the page's own
// commands; three request chains (game, update, news) run side by side and each applies only the
// answer of its newest request. Every outside text is written as plain text, never as markup.

import { allowedImage, articleDocument } from "./security.js";

// Global object through which the window's host hands the page its command channel.
const bridgeName = "__TARNWHISTLE__";
const pollDelay = 500;

const $ = (id) => document.getElementById(id);

// Game side.
let poll;
let requesting = false;
let refreshSequence = 0;
let gameReady = false;

// Launcher update side.
let updatePoll;
let updateSequence = 0;
let updateRequesting = false;
let updateBusy = false;
let updateReady = false;
let acknowledged = false;

// News side.
let newsKey;
let newsSequence = 0;
let newsRefreshing = false;

const gameButtons = ["install", "verify", "repair", "launch", "cancel"];

const platformLabels = new Map([
  ["windows", "Windows"],
  ["macos", "macOS"],
  ["linux", "Linux"],
]);

const startLabels = new Map([
  ["launching", "Démarrage du jeu"],
  ["waiting_ack", "Préparation du jeu"],
  ["started", "Jeu ouvert"],
]);

const stageLabels = new Map([
  ["initializing", "Préparation"],
  ["recovering", "Lecture et récupération de la dernière installation"],
  ["trust", "Vérification de la configuration"],
  ["integrity", "Vérification des fichiers du jeu"],
  ["space", "Vérification de l’espace disponible"],
  ["finalizing", "Finalisation des fichiers"],
  ["committing", "Activation de la publication"],
  ["idle", "En attente"],
  ["bootstrap", "Préparation"],
  ["configuration", "Configuration"],
  ["locking", "Vérification des opérations en cours"],
  ["manifest", "Lecture de la publication"],
  ["signature", "Vérification de la signature"],
  ["validating", "Validation de la publication"],
  ["archive", "Téléchargement du jeu"],
  ["extracting", "Installation des fichiers"],
  ["verifying", "Vérification des fichiers"],
  ["commit", "Activation de la publication"],
  ["complete", "Opération terminée"],
  ["ready", "Installation vérifiée"],
  ["cancelled", "Opération annulée"],
  ["error", "Opération interrompue"],
]);

const updateStageLabels = new Map([
  ["checking", "Recherche d’une mise à jour"],
  ["manifest", "Lecture de la publication"],
  ["signature", "Vérification de la signature"],
  ["validating", "Validation de la publication"],
  ["archive", "Téléchargement du launcher"],
  ["download", "Téléchargement du launcher"],
  ["downloading", "Téléchargement du launcher"],
  ["verifying", "Vérification du téléchargement"],
  ["prepared", "Préparation terminée"],
  ["replacing", "Installation du launcher"],
  ["state-written", "Finalisation"],
  ["acknowledged", "Démarrage confirmé"],
  ["handoff", "Fermeture et réouverture du launcher"],
  ["recovery", "Reprise de la mise à jour"],
  ["complete", "Mise à jour terminée"],
  ["current", "Version à jour"],
  ["available", "Mise à jour disponible"],
]);

const sourceLabels = new Map([
  ["demo", "Démonstration locale"],
  ["remote", "Publication en ligne"],
  ["cache", "Dernière publication conservée"],
  ["empty", "Aucune publication disponible"],
]);

const receptionFormat = new Intl.DateTimeFormat("fr-FR", {
  dateStyle: "medium",
  timeStyle: "short",
  timeZone: "UTC",
});
const publicationFormat = new Intl.DateTimeFormat("fr-FR", {
  day: "numeric",
  month: "long",
  year: "numeric",
  timeZone: "UTC",
});
const lastReceptionTime = 253402300799;

const noBridge = "no command channel";
const previewMessage =
  "Aperçu dans un navigateur : la connexion au launcher est indisponible. Ouvrez l’application pour lire les actualités.";

// The host's invoke function, looked up afresh at every request; null outside the host.
function invoker() {
  const core = globalThis[bridgeName]?.core;
  const invoke = core?.invoke;
  return typeof invoke === "function" ? invoke.bind(core) : null;
}

const isObject = (value) => typeof value === "object" && value !== null;
const isBlank = (value) => value === null || value === undefined || value === "";

// A byte count as the page uses it: a finite number, or nothing (a progress bar refuses NaN).
const byteCount = (value) => (Number.isFinite(value) ? value : undefined);

// Bytes as mebibytes with one decimal, an exact half rounded up.
function mebibytes(bytes) {
  const tenths = Math.floor((bytes * 10 + 524288) / 1048576);
  return `${Math.floor(tenths / 10)}.${tenths % 10}`;
}

// Shows or hides a progress bar; while busy with both counts and a total above 0 it carries the
// count as well. A count that is missing or not a number leaves the bar indeterminate.
function renderProgress(barId, countId, busy, downloadedValue, totalValue) {
  const bar = $(barId);
  bar.hidden = !busy;
  bar.removeAttribute("value");
  $(countId).textContent = "";
  const downloaded = byteCount(downloadedValue);
  const total = byteCount(totalValue);
  if (busy && total > 0 && downloaded !== undefined) {
    bar.max = total;
    bar.value = Math.min(downloaded, total);
    $(countId).textContent = `${mebibytes(downloaded)} / ${mebibytes(total)} Mio`;
  }
}

// Navigation between the news view and the configuration view.
function showSection(configuration) {
  $("configuration").hidden = !configuration;
  $("news-section").hidden = configuration;
  const shown = configuration ? "configuration-button" : "home-button";
  const other = configuration ? "home-button" : "configuration-button";
  $(shown).classList.add("active");
  $(shown).setAttribute("aria-current", "page");
  $(other).classList.remove("active");
  $(other).removeAttribute("aria-current");
}

function disableOperations() {
  for (const id of gameButtons) $(id).disabled = true;
}

function renderGameFailure() {
  disableOperations();
  $("game-progress").hidden = true;
  $("cancel").hidden = true;
  $("version").textContent = "Launcher · connexion indisponible";
  $("configuration-message").textContent = "Configuration indisponible : actualisez depuis l’application.";
  $("platform").textContent = "Non déterminée";
  $("installed-version").textContent = "État inconnu";
  $("available-version").textContent = "État inconnu";
  $("game-stage").textContent = "État du launcher indisponible";
  $("download-count").textContent = "";
  $("distribution-state").textContent = "État inconnu";
  $("configuration-operations").textContent =
    "L’état des opérations n’est pas connu. Une opération déjà demandée peut continuer dans le launcher ; actualisez pour obtenir son résultat.";
  $("actions-reason").textContent =
    "État indisponible. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.";
}

// Requests the game snapshot and renders it or its failure; never fails to its caller.
async function refresh() {
  const sequence = ++refreshSequence;
  clearTimeout(poll);
  poll = undefined;
  let snapshot;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error(noBridge);
    snapshot = await invoke("get_launcher_snapshot");
  } catch {
    if (sequence === refreshSequence) renderGameFailure();
    return;
  }
  if (sequence !== refreshSequence) return;
  if (!isObject(snapshot) || !isObject(snapshot.configuration) || !isObject(snapshot.capabilities)) {
    renderGameFailure();
    return;
  }
  const configuration = snapshot.configuration;
  const unconfigured = configuration.state === "unconfigured";
  $("version").textContent = `Launcher ${snapshot.appVersion}`;
  $("platform").textContent = platformLabels.get(snapshot.platform) ?? "Non déterminée";
  $("configuration-message").textContent = configuration.message;
  $("distribution-state").textContent = unconfigured ? "Non configurée" : configuration.message;
  $("configuration-operations").textContent = unconfigured
    ? "Les opérations du jeu exigent une distribution vérifiée. Aucun service public n’est provisionné."
    : "Le launcher vérifie les fichiers avant le lancement et se ferme après confirmation du démarrage local. La connexion au serveur du jeu est une étape distincte.";
  $("actions-reason").textContent = configuration.message;
  renderGame(snapshot);
  gameReady = true;
  acknowledgeReady();
}

function gameStageLabel(stage) {
  return startLabels.get(stage) ?? stageLabels.get(stage) ?? "Traitement par le launcher";
}

function playReason(game, busy, canLaunch) {
  if (game.stage === "launching" || game.stage === "waiting_ack") {
    return "Le jeu démarre. Le launcher attend sa confirmation.";
  }
  if (busy) return "Une opération est en cours.";
  if (canLaunch) return "Le launcher se fermera quand le démarrage local du jeu sera confirmé.";
  return "Le lancement du jeu est indisponible avec cette configuration.";
}

// Renders the game panel from a valid answer and arms the next poll while the game is busy.
function renderGame(snapshot) {
  disableOperations();
  const game = snapshot.game;
  if (!isObject(game)) return;
  const capabilities = snapshot.capabilities;
  const busy = game.busy === true;
  $("actions-reason").textContent = game.message;
  $("game-stage").textContent = gameStageLabel(game.stage);
  $("launch").disabled = requesting || busy || capabilities.launch !== true;
  $("play-reason").textContent = playReason(game, busy, capabilities.launch === true);
  $("installed-version").textContent = isBlank(game.installedVersion)
    ? "Aucune installation vérifiée"
    : game.installedVersion;
  $("available-version").textContent = isBlank(game.availableVersion) ? "Non déterminée" : game.availableVersion;
  renderProgress("game-progress", "download-count", busy, game.downloaded, game.total);
  for (const id of ["install", "verify", "repair"]) {
    $(id).disabled = requesting || busy || capabilities[id] !== true;
  }
  const canCancel = busy && game.canCancel === true;
  $("cancel").hidden = !canCancel;
  $("cancel").disabled = requesting || !canCancel;
  if (busy) poll = setTimeout(refresh, pollDelay);
}

// The text a failed game request leaves in the notice; an empty refusal leaves none.
function failureText(failure) {
  if (typeof failure === "string") return failure;
  if (typeof failure?.message === "string" && failure.message !== "") return failure.message;
  return "Opération refusée.";
}

// Sends one game request ("install", "verify", "repair", "launch" or "cancel").
async function operation(name) {
  if (requesting) return;
  requesting = true;
  disableOperations();
  let failure = null;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error("Connexion au launcher indisponible.");
    const answer =
      name === "cancel"
        ? await invoke("cancel_game_operation")
        : await invoke("start_game_operation", { operation: name });
    if (answer?.accepted !== true) throw new Error("Le launcher n’a pas accepté cette opération.");
    $("actions-reason").textContent =
      name === "cancel" ? "Annulation demandée. Attente du résultat du launcher…" : "Opération demandée au launcher…";
  } catch (error) {
    failure = failureText(error);
  }
  requesting = false;
  await refresh();
  if (failure) $("actions-reason").textContent = failure;
}

function disableUpdate() {
  $("update-check").disabled = true;
  $("update-apply").disabled = true;
}

function renderUpdateFailure() {
  disableUpdate();
  $("update-progress").hidden = true;
  $("update-installed").textContent = "État inconnu";
  $("update-available").textContent = "État inconnu";
  $("update-stage").textContent = "État indisponible";
  $("update-download").textContent = "";
  $("update-message").textContent =
    "Impossible de lire l’état de mise à jour. Une opération déjà demandée peut continuer ; actualisez pour obtenir son résultat.";
}

// Requests the launcher update snapshot and renders it or its failure; never fails to its caller.
async function refreshUpdate() {
  const sequence = ++updateSequence;
  clearTimeout(updatePoll);
  updatePoll = undefined;
  let snapshot;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error(noBridge);
    snapshot = await invoke("get_launcher_update_snapshot");
  } catch {
    if (sequence === updateSequence) renderUpdateFailure();
    return;
  }
  if (sequence !== updateSequence) return;
  if (
    !snapshot ||
    typeof snapshot.busy !== "boolean" ||
    typeof snapshot.canCheck !== "boolean" ||
    typeof snapshot.canApply !== "boolean"
  ) {
    renderUpdateFailure();
    return;
  }
  const busy = snapshot.busy;
  $("update-message").textContent = snapshot.message;
  $("update-installed").textContent = snapshot.installedVersion;
  $("update-available").textContent = isBlank(snapshot.availableVersion) ? "Non déterminée" : snapshot.availableVersion;
  $("update-stage").textContent =
    updateStageLabels.get(snapshot.stage) ?? (busy ? "Mise à jour en cours" : "En attente");
  $("update-check").disabled = updateRequesting || busy || !snapshot.canCheck;
  $("update-apply").disabled = updateRequesting || busy || !snapshot.canApply;
  renderProgress("update-progress", "update-download", busy, snapshot.downloaded, snapshot.total);
  if (busy) updatePoll = setTimeout(refreshUpdate, pollDelay);
  // An update that has just ended may have changed what the game may do.
  if (updateBusy && !busy) refresh();
  updateBusy = busy;
  updateReady = true;
  acknowledgeReady();
}

// Starts a launcher update check ("check") or apply ("apply").
async function updateOperation(operationName) {
  if (updateRequesting) return;
  updateRequesting = true;
  disableUpdate();
  disableOperations();
  let failed = false;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error(noBridge);
    const answer = await invoke("start_launcher_update", { operation: operationName });
    failed = answer?.accepted !== true;
  } catch {
    failed = true;
  }
  updateRequesting = false;
  await Promise.all([refreshUpdate(), refresh()]);
  if (failed) {
    $("update-message").textContent =
      "La mise à jour du launcher n’a pas pu démarrer. Fermez le jeu si une partie est ouverte, puis réessayez.";
  }
}

// Confirms this start to a launcher update in progress, once per page load, as soon as the first
// game and update snapshots have both been shown. The flag is set first so it is never repeated.
async function acknowledgeReady() {
  if (!gameReady || !updateReady || acknowledged) return;
  acknowledged = true;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error(noBridge);
    await invoke("acknowledge_launcher_ready");
  } catch {
    $("update-message").textContent =
      "Le démarrage de cette version n’a pas été confirmé. Fermez le launcher et utilisez son raccourci pour reprendre la mise à jour.";
  }
}

// French label of a publication date; a date-only text reads as midnight UTC.
function dateLabel(value) {
  const time = Date.parse(value);
  return Number.isNaN(time) ? "Date non renseignée" : publicationFormat.format(time);
}

function receptionSuffix(snapshot) {
  const at = snapshot.fetchedAt;
  if (Number.isSafeInteger(at) && at >= 0 && at <= lastReceptionTime) {
    return ` · Dernière réception : ${receptionFormat.format(new Date(at * 1000))} UTC`;
  }
  return snapshot.source === "cache" ? " · Date de réception inconnue" : "";
}

function noticeText(snapshot) {
  let prefix = "";
  if (snapshot.source === "demo") prefix = "Démonstration · Ces actualités sont des exemples locaux. ";
  else if (snapshot.status === "offline") prefix = "Hors ligne · ";
  let body = snapshot.message ?? "";
  if (snapshot.status === "offline") {
    body = "La dernière publication enregistrée reste disponible. Réessayez plus tard pour recevoir les nouvelles actualités.";
  } else if (snapshot.status === "error") {
    body = "Les actualités sont temporairement indisponibles. Réessayez plus tard.";
  }
  return prefix + body + receptionSuffix(snapshot);
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A detached card for one article; the first card of the list is the featured one.
function newsCard(article, featured) {
  const card = element("button", featured ? "news-card featured" : "news-card");
  const picture = element("div", "news-picture");
  if (allowedImage(article.image)) {
    const image = document.createElement("img");
    image.src = article.image;
    image.alt = "";
    picture.append(image);
  }
  const content = element("div", "news-content");
  const meta = element("div", "news-meta");
  meta.append(element("span", "category", article.category), element("span", "news-date", dateLabel(article.publishedAt)));
  content.append(
    meta,
    element(featured ? "h2" : "h3", "", article.title),
    element("p", "", article.summary),
    element("span", "read-more", "Lire l’actualité ↗"),
  );
  card.append(picture, content);
  // A click by a pointer counts at least one press; the keyboard's activation of a button none.
  card.addEventListener("click", (event) => openArticle(article, event.detail > 0));
  return card;
}

const articleTexts = ["id", "title", "publishedAt", "summary", "category", "bodyHtml"];

// An article as the news service sends it: an object of seven texts, whose image may be null.
function isArticle(value) {
  return (
    isObject(value) &&
    !Array.isArray(value) &&
    articleTexts.every((key) => typeof value[key] === "string") &&
    (value.image === null || typeof value.image === "string")
  );
}

// Shows one news snapshot; an unchanged article list keeps its cards. A malformed snapshot is
// refused before anything on the page changes.
function renderNews(snapshot) {
  if (!snapshot || !Array.isArray(snapshot.articles) || !snapshot.articles.every(isArticle)) {
    throw new Error("La réponse des actualités est invalide.");
  }
  const articles = snapshot.articles;
  $("source").textContent = sourceLabels.get(snapshot.source) ?? "Source non disponible";
  $("status").textContent = noticeText(snapshot);
  const key = JSON.stringify(articles);
  if (key !== newsKey) {
    $("news-list").replaceChildren(...articles.map((article, index) => newsCard(article, index === 0)));
    newsKey = key;
  }
  $("empty").hidden = articles.length > 0;
  $("empty").textContent = "Aucune actualité disponible. Les opérations du jeu restent indépendantes.";
}

// WebKitGTK marks the focus that the reader moves by itself (to its close button when it opens,
// back to the card when it closes) as keyboard focus even after a click, which draws the ring;
// after a click the element takes that focus again, unmarked.
function refocusWithoutRing(node) {
  node.blur();
  node.focus({ focusVisible: false });
}

// Fills the reader from one article and opens it; the body goes only into the sandboxed frame.
function openArticle(article, byPointer = false) {
  $("article-category").textContent = article.category;
  $("article-title").textContent = article.title;
  $("article-date").textContent = dateLabel(article.publishedAt);
  $("article-body").srcdoc = articleDocument(article.bodyHtml);
  $("article-dialog").showModal();
  if (byPointer) refocusWithoutRing($("close-article"));
}

// Closes the reader, which gives the focus back to the card it came from. A click counts at least
// one press; the keyboard's activation of the button none, and a keyboard close keeps the ring.
function closeArticle(event) {
  $("article-dialog").close();
  if (event.detail > 0) refocusWithoutRing(document.activeElement);
}

// Asks for the news: with remote off, the stored snapshot first, then a refresh.
async function refreshNews(remote = true) {
  if (newsRefreshing) return;
  newsRefreshing = true;
  const sequence = ++newsSequence;
  $("refresh").disabled = true;
  try {
    const invoke = invoker();
    if (!invoke) throw new Error(previewMessage);
    if (!remote) renderNews(await invoke("get_news_snapshot"));
    $("status").textContent = `${$("status").textContent} · Actualisation des actualités…`;
    const snapshot = await invoke("refresh_news");
    if (sequence === newsSequence) renderNews(snapshot);
  } catch (error) {
    if (sequence === newsSequence) {
      $("status").textContent =
        error instanceof Error ? error.message : "Les actualités sont temporairement indisponibles.";
    }
  } finally {
    newsRefreshing = false;
    $("refresh").disabled = false;
  }
}

$("refresh").addEventListener("click", () => {
  refresh();
  refreshNews();
  refreshUpdate();
});
$("home-button").addEventListener("click", () => showSection(false));
$("configuration-button").addEventListener("click", () => showSection(true));
$("close-article").addEventListener("click", closeArticle);
for (const id of gameButtons) $(id).addEventListener("click", () => operation(id));
$("update-check").addEventListener("click", () => updateOperation("check"));
$("update-apply").addEventListener("click", () => updateOperation("apply"));

refresh();
refreshUpdate();
refreshNews(false);
