// The admin page: reads the tree through the server's admin API and edits the
// two values an operator changes. The token lives in this page's memory only.
"use strict";

let token = "";

function $(id) { return document.getElementById(id); }

function status(text, isError) {
  $("status").textContent = text;
  $("status").className = isError ? "error" : "";
}

async function api(method, route, body) {
  const response = await fetch("/admin/api/" + route, {
    method,
    headers: Object.assign({ "Authorization": "Bearer " + token },
                           body ? { "Content-Type": "application/json" } : {}),
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await response.json().catch(() => ({ error: "the server's answer is not JSON" }));
  if (!response.ok) throw new Error(answer.error || ("HTTP " + response.status));
  return answer;
}

function get(path, query) {
  const parts = ["path=" + encodeURIComponent(path)];
  for (const [k, v] of Object.entries(query || {})) parts.push(k + "=" + encodeURIComponent(String(v)));
  return api("GET", "get?" + parts.join("&"));
}

// Children of an ordered answer, largest first.
function descending(answer) {
  const value = answer.value || {};
  return (answer.order || []).slice().reverse().map((key) => [key, value[key] || {}]);
}

function fill(tableId, rows) {
  const body = $(tableId).querySelector("tbody");
  body.replaceChildren();
  rows.forEach((cells, i) => {
    const tr = document.createElement("tr");
    for (const text of [String(i + 1), ...cells]) {
      const td = document.createElement("td");
      td.textContent = text === undefined || text === null ? "" : String(text);
      tr.appendChild(td);
    }
    body.appendChild(tr);
  });
}

async function refresh() {
  const [power, latest, first, news, notice, settings] = await Promise.all([
    get("Varkun/Bests", { orderBy: "Power", limit: "last", count: 10 }),
    get("Varkun/Fatihler", { orderBy: "Date", limit: "last", count: 10 }),
    get("Varkun/Fatihler", { orderBy: "Date", limit: "first", count: 10 }),
    get("Varkun/News"),
    get("Varkun/Notice"),
    get("Varkun/Settings"),
  ]);
  fill("power", descending(power).map(([id, v]) => [v.Name, v.Power, id]));
  fill("latest", descending(latest).map(([, v]) => [v.Name, v.Tarih]));
  const firstRows = (first.order || []).map((key) => (first.value || {})[key] || {});
  fill("first", firstRows.map((v) => [v.Name, v.Tarih]));
  const list = $("news");
  list.replaceChildren();
  const n = news.value || {};
  for (let k = 0; k < 5; ++k) {
    const li = document.createElement("li");
    const type = n.index ? n.index[String(k)] : undefined;
    const name = n.Names ? n.Names[String(k)] : undefined;
    li.textContent = (name === undefined ? "—" : name) + (type === undefined ? "" : " (type " + type + ")");
    list.appendChild(li);
  }
  const slot = notice.value || {};
  $("notice").textContent = "Name: " + (slot.Name ?? "—") + ", type: " + (slot.Type ?? "—");
  $("versiyon").value = (settings.value && settings.value.Versiyon) || "";
}

function showPlayer(id, record) {
  const out = $("player");
  out.replaceChildren();
  if (!record) {
    out.textContent = "No such player.";
    return;
  }
  const dl = document.createElement("dl");
  for (const [k, v] of [["Id", id], ...Object.entries(record)]) {
    const dt = document.createElement("dt");
    dt.textContent = k;
    const dd = document.createElement("dd");
    dd.textContent = typeof v === "object" ? JSON.stringify(v) : String(v);
    dl.append(dt, dd);
  }
  out.appendChild(dl);
}

async function lookup(who) {
  // An id is a key of Varkun/Scores; a name is matched against every record's Name.
  const byId = /^[A-Za-z0-9]{1,128}$/.test(who) ? await get("Varkun/Scores/" + who) : { value: null };
  if (byId.value) return showPlayer(who, byId.value);
  const all = (await get("Varkun/Scores")).value || {};
  const found = Object.entries(all).find(([, v]) => v && v.Name === who);
  showPlayer(found ? found[0] : who, found ? found[1] : null);
}

function guard(work) {
  return async (event) => {
    event.preventDefault();
    try {
      await work();
    } catch (e) {
      status(e.message, true);
    }
  };
}

document.addEventListener("DOMContentLoaded", () => {
  $("login").addEventListener("submit", guard(async () => {
    token = $("token").value;
    await refresh();
    $("panels").hidden = false;
    status("Signed in.", false);
  }));
  $("lookup").addEventListener("submit", guard(() => lookup($("who").value.trim())));
  $("version").addEventListener("submit", guard(async () => {
    await api("POST", "set", { path: "Varkun/Settings/Versiyon", value: $("versiyon").value });
    status("Version saved.", false);
    await refresh();
  }));
  $("powerx").addEventListener("submit", guard(async () => {
    const id = $("powerxId").value.trim();
    if (!/^[A-Za-z0-9]{1,128}$/.test(id)) throw new Error("a player id is letters and digits");
    const value = Number($("powerxValue").value);
    if (!Number.isInteger(value)) throw new Error("Powerx is a whole number");
    await api("POST", "set", { path: "Varkun/Power/" + id + "/Powerx", value });
    status("Powerx of " + id + " set to " + value + ".", false);
  }));
});
