// Probes the window shell from inside its page: what the page may and may not do. The
// page turns green when every probe held, red with the faults listed otherwise; if a
// navigation away succeeded, the page is gone and never turns green.
const ipc = window.__RUX_IPC__;
const faults = [];

function text(error) {
  return error && error.message !== undefined ? error.message : String(error);
}

async function expectRefusal(cmd, args, expected) {
  try {
    await ipc.invoke(cmd, args);
    faults.push(`${cmd} was answered`);
  } catch (error) {
    if (text(error) !== expected) faults.push(`${cmd}: ${text(error)}`);
  }
}

async function expectAnswer(cmd, args, expected) {
  try {
    const answer = await ipc.invoke(cmd, args);
    if (JSON.stringify(answer) !== JSON.stringify(expected)) faults.push(`${cmd} answered ${JSON.stringify(answer)}`);
  } catch (error) {
    faults.push(`${cmd} failed: ${text(error)}`);
  }
}

async function probe() {
  await expectRefusal("plugin:updater|check", {}, "Command plugin:updater|check not allowed by ACL");
  await expectRefusal("plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL");
  await expectRefusal("local_probe_report", {}, "Command local_probe_report not found");
  await expectRefusal("update_install", {}, "no update is waiting to be installed");
  await expectAnswer("plugin:dictation|availability", { lang: "en-US" }, "unavailable");
  await expectRefusal("plugin:dictation|start", { lang: "en-US", onEvent: ipc.channel(() => {}) }, "unavailable");
  await expectAnswer("plugin:dictation|stop", {}, null);
  // A message that claims another origin or window changes nothing: the shell decides.
  await expectAnswer("plugin:dictation|availability", { lang: "de", origin: "https://evil.test", window: "x" }, "unavailable");

  if (window.open("rux://localhost/elsewhere") !== null) faults.push("window.open made a window");
  const out = document.getElementById("out");
  out.textContent = faults.length ? faults.join("\n") : "ok";
  // Leaving the program's origin must not happen; give a navigation time to show.
  location.href = "https://example.test/";
  setTimeout(() => {
    document.body.className = faults.length ? "fail" : "pass";
  }, 1000);
}

probe().catch((error) => {
  faults.push(`probe failed: ${text(error)}`);
  document.getElementById("out").textContent = faults.join("\n");
  document.body.className = "fail";
});
