// The sample signing page: finds the local signing service, lists the
// inserted tokens and follows their insertion and removal, verifies the PIN
// and signs the text with the selected token.
"use strict";

// The service listens on the first free one of these ports; ?ports=P,Q
// names others.
const DEFAULT_PORTS = [10086, 10096, 15331];

const $ = (id) => document.getElementById(id);

function servicePorts() {
  const listed = new URLSearchParams(location.search).get("ports");
  if (!listed) return DEFAULT_PORTS;
  return listed.split(",").map(Number).filter((port) => port > 0 && port < 65536);
}

function show(id, text, failed) {
  $(id).textContent = text;
  $(id).classList.toggle("failed", Boolean(failed));
}

// One JSON-RPC 2.0 connection: calls answered by id, pushes to a handler.
class Service {
  constructor(socket, onPush) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    socket.onmessage = (event) => this.receive(JSON.parse(event.data), onPush);
    socket.onclose = () => {
      for (const waiting of this.pending.values()) waiting.reject(new Error("the service closed the connection"));
      this.pending.clear();
      show("status", "The signing service closed the connection; reload the page.", true);
    };
  }

  receive(message, onPush) {
    const waiting = this.pending.get(message.id);
    if (message.id === undefined || !waiting) {
      if (message.result) onPush(message.result);
      return;
    }
    this.pending.delete(message.id);
    if (message.error) waiting.reject(new Error(message.error.message));
    else waiting.resolve(message.result);
  }

  // Resolves with the result object; a failure the method reports ("code"
  // other than 0) rejects with its message.
  call(method, params) {
    const id = this.nextId++;
    const request = { jsonrpc: "2.0", id, method };
    if (params) request.params = [params];
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify(request));
    }).then((result) => {
      if (result.code !== 0) throw new Error(result.message || method + " failed");
      return result;
    });
  }
}

function open(port) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket("ws://127.0.0.1:" + port);
    socket.onopen = () => resolve(socket);
    socket.onerror = () => reject(new Error("no service on port " + port));
  });
}

async function connect(onPush) {
  for (const port of servicePorts()) {
    try {
      const socket = await open(port);
      show("status", "Connected to the signing service at ws://127.0.0.1:" + port + ".");
      return new Service(socket, onPush);
    } catch (error) {
      // The next port.
    }
  }
  throw new Error("No signing service answers on ports " + servicePorts().join(", ") +
                  ": is it running, and is this page's origin in its allowedOrigins?");
}

async function listTokens(service) {
  const chosen = $("token").value;
  const { deviceId } = await service.call("getDeviceId");
  const select = $("token");
  select.replaceChildren(...deviceId.map((id) => new Option(id, id, false, id === chosen)));
  if (deviceId.length === 0) select.append(new Option("(no token inserted)", ""));
}

function hex(bytes) {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

function pem(base64) {
  return "-----BEGIN CERTIFICATE-----\n" + base64.match(/.{1,64}/g).join("\n") + "\n-----END CERTIFICATE-----\n";
}

// Makes the chosen token the service's current one; signing uses it.
async function selectToken(service) {
  const deviceId = $("token").value;
  if (!deviceId) throw new Error("No token is inserted.");
  await service.call("matchDeviceId", { deviceId });
  return deviceId;
}

async function verifyPin(service) {
  const deviceId = await selectToken(service);
  await service.call("verifyPin", { pin: $("pin").value, deviceId });
  $("pin").value = "";
}

// An SM2 token signs the text itself into a PKCS#7 SignedData; an RSA token
// signs the SHA-256 digest of its UTF-8 bytes.
async function sign(service) {
  await selectToken(service);
  const text = $("text").value;
  const info = await service.call("getCertInfo");
  const cert = await service.call("getCertData");
  let signed;
  if (info.CertType === "SM2") {
    signed = await service.call("signSM2P7", { message: text });
    show("algorithm", "SM2 with SM3, PKCS#7 SignedData holding the text (Base64 DER):");
  } else {
    const digest = hex(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
    signed = await service.call("signDigest", { digest });
    show("algorithm", "RSA PKCS#1 v1.5 over the SHA-256 digest " + digest + " (Base64):");
  }
  $("signature").textContent = signed.result;
  $("certificate").textContent = pem(cert.Base64CertData);
}

function whenClicked(button, resultId, action, doneText) {
  $(button).addEventListener("click", async () => {
    show(resultId, "…");
    try {
      await action();
      show(resultId, doneText);
    } catch (error) {
      show(resultId, error.message, true);
    }
  });
}

async function start() {
  let service;
  const onPush = (result) => {
    if (result.method !== "doriStatusChanged") return;
    const item = document.createElement("li");
    item.textContent = "Token " + result.deviceId + (result.status !== 0 ? " inserted" : " removed");
    $("events").prepend(item);
    listTokens(service).catch((error) => show("status", error.message, true));
  };
  try {
    service = await connect(onPush);
    await listTokens(service);
  } catch (error) {
    show("status", error.message, true);
    return;
  }
  whenClicked("verify", "pin-result", () => verifyPin(service), "PIN verified.");
  whenClicked("sign", "sign-result", () => sign(service), "Signed.");
}

start();
