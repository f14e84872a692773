// Drives the admin page in headless Chromium: node admin_page.cjs URL TOKEN SCREENSHOT
// (PLAYWRIGHT_CORE names the playwright-core folder, CHROMIUM the browser.)
"use strict";
const { chromium } = require(process.env.PLAYWRIGHT_CORE);
const [url, token, screenshot] = process.argv.slice(2);

function check(ok, what) {
  if (!ok) throw new Error("check failed: " + what);
}

(async () => {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM, args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    await page.goto(url + "/admin");
    // A wrong token opens nothing.
    await page.fill("#token", "not-the-token-0000000000");
    await page.click("#login button");
    await page.waitForSelector("#status.error");
    check(await page.isHidden("#panels"), "panels stay hidden with a wrong token");

    await page.fill("#token", token);
    await page.click("#login button");
    await page.waitForSelector("#panels", { state: "visible" });
    const power = await page.$$eval("#power tbody tr", (rows) => rows.map((r) => r.children[1].textContent));
    check(JSON.stringify(power) === JSON.stringify(["<b>Cem</b>", "Ali", "Veli"]), "power leaderboard, largest first: " + power);
    const latest = await page.$$eval("#latest tbody tr", (rows) => rows.map((r) => r.children[1].textContent));
    check(JSON.stringify(latest) === JSON.stringify(["Veli", "Ali"]), "latest conquerors: " + latest);
    const first = await page.$$eval("#first tbody tr", (rows) => rows.map((r) => r.children[1].textContent));
    check(JSON.stringify(first) === JSON.stringify(["Ali", "Veli"]), "first conquerors: " + first);
    const news = await page.textContent("#news");
    check(news.includes("Ali (type 20)"), "news: " + news);
    check((await page.textContent("#notice")).includes("Zav"), "notice slot");
    // A name that is markup stays text.
    check((await page.$$eval("#power td", (cells) => cells.some((c) => c.querySelector("b")))) === false, "no markup from data");

    await page.fill("#who", "Veli");
    await page.click("#lookup button");
    await page.waitForSelector("#player dl");
    check((await page.textContent("#player")).includes("u2"), "lookup by name finds the id");

    await page.fill("#versiyon", "1.7");
    await page.click("#version button");
    await page.waitForFunction(() => document.getElementById("status").textContent === "Version saved.");
    await page.fill("#powerxId", "u1");
    await page.fill("#powerxValue", "4321");
    await page.click("#powerx button");
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Powerx of u1"));
    if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
