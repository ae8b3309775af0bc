// Placeholder front end: asks the service for its health through the window's command
// bridge and shows the answer.
const ipc = window.__RUX_IPC__;

function concat(chunks) {
  const size = chunks.reduce((n, c) => n + c.length, 0);
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// One API request over the bridge: the answer arrives on a channel as a head, body
// chunks and an end (or an error).
function request(method, path) {
  return new Promise((resolve, reject) => {
    let head = null;
    const chunks = [];
    const channel = ipc.channel((message) => {
      if (message instanceof Uint8Array) {
        chunks.push(message);
      } else if (message.event === "head") {
        head = message;
      } else if (message.event === "end") {
        resolve({ status: head.status, body: new TextDecoder().decode(concat(chunks)) });
      } else if (message.event === "error") {
        reject(new Error(message.message));
      }
    });
    ipc.invoke("local_request", { method, path, headers: [], body: false, onResponse: channel }).catch(reject);
  });
}

async function showHealth() {
  const status = document.getElementById("status");
  try {
    if (!ipc) throw new Error("the command bridge is missing");
    const answer = await request("GET", "/healthz");
    const health = JSON.parse(answer.body);
    if (answer.status !== 200 || health.status !== "ok") throw new Error(`the service answered ${answer.status}`);
    status.className = "status ok";
    status.textContent = "The service is running.";
  } catch (error) {
    status.className = "status down";
    status.textContent = `The service is not reachable: ${error && error.message ? error.message : error}`;
  }
}

showHealth();
