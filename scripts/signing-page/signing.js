// The sample signing page: finds the local signing service, lists the
// inserted tokens and follows their insertion and removal, verifies the PIN
// and signs the text with the selected token. When the service stops it
// clears what no longer holds and connects again once the service is back.
"use strict";

// The service listens on the first free one of these ports; ?ports=P,Q
// names others.
const DEFAULT_PORTS = [10086, 10096, 15331];
const RETRY_MS = 2000;
const NOT_RUNNING = "The signing service is not running. Start it; this page connects to it as soon as it runs.";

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

// A failure the service reported, with its own text.
class ServiceFailure extends Error {
  constructor(serviceText) {
    super(serviceText);
    this.serviceText = serviceText;
  }
}

// One JSON-RPC 2.0 connection: calls answered by id, pushes to a handler.
class Service {
  constructor(socket, onPush, onClose) {
    this.socket = socket;
    this.nextId = 1;
    this.pending = new Map();
    socket.onmessage = (event) => this.receive(JSON.parse(event.data), onPush);
    socket.onclose = () => {
      for (const waiting of this.pending.values())
        waiting.reject(new Error("The signing service stopped before it answered."));
      this.pending.clear();
      onClose();
    };
  }

  receive(message, onPush) {
    const waiting = this.pending.get(message.id);
    if (message.id === undefined || !waiting) {
      if (message.result) onPush(message.result);
      return;
    }
    this.pending.delete(message.id);
    if (message.error) waiting.reject(new ServiceFailure(message.error.message));
    else waiting.resolve(message.result);
  }

  // Resolves with the result object; a failure the method reports ("code"
  // other than 0) rejects with its message.
  call(method, params) {
    if (this.socket.readyState !== WebSocket.OPEN) return Promise.reject(new Error(NOT_RUNNING));
    const id = this.nextId++;
    const request = { jsonrpc: "2.0", id, method };
    if (params) request.params = [params];
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.socket.send(JSON.stringify(request));
    }).then((result) => {
      if (result.code !== 0) throw new ServiceFailure(result.message || method + " failed");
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

// The first port that answers; null when none does.
async function openAnyPort() {
  for (const port of servicePorts()) {
    try {
      return await open(port);
    } catch (error) {
      // The next port.
    }
  }
  // A service that refuses this page's origin looks the same as none.
  console.warn("No signing service answers on ports " + servicePorts().join(", ") +
               "; a running one may not list this page's origin in its allowedOrigins.");
  return null;
}

async function listTokens(service) {
  const chosen = $("token").value;
  const { deviceId } = await service.call("getDeviceId");
  const select = $("token");
  select.replaceChildren(...deviceId.map((id) => new Option(id, id, false, id === chosen)));
  if (deviceId.length === 0) select.append(new Option("(no token inserted)", ""));
  if (select.value !== chosen) show("pin-result", "");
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

function clearSignature() {
  for (const id of ["algorithm", "signature", "certificate"]) show(id, "");
}

// An SM2 token signs the text itself into a PKCS#7 SignedData; an RSA token
// signs the SHA-256 digest of its UTF-8 bytes. A signature of an earlier
// text never stays beside a new one.
async function sign(service) {
  clearSignature();
  await selectToken(service);
  const text = $("text").value;
  const info = await service.call("getCertInfo");
  const cert = await service.call("getCertData");
  let signed;
  let algorithm;
  if (info.CertType === "SM2") {
    signed = await service.call("signSM2P7", { message: text });
    algorithm = "SM2 with SM3, PKCS#7 SignedData holding the text (Base64 DER):";
  } else {
    const digest = hex(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
    signed = await service.call("signDigest", { digest });
    algorithm = "RSA PKCS#1 v1.5 over the SHA-256 digest " + digest + " (Base64):";
  }
  show("algorithm", algorithm);
  show("signature", signed.result);
  show("certificate", pem(cert.Base64CertData));
}

// What failed, in English, and the service's own words when it gave some.
function failureText(what, error) {
  if (error instanceof ServiceFailure) return what + " The service says: " + error.serviceText;
  return what + " " + error.message;
}

function whenClicked(button, resultId, action, doneText, failedText) {
  $(button).addEventListener("click", async () => {
    show(resultId, "…");
    try {
      await action();
      show(resultId, doneText);
    } catch (error) {
      show(resultId, failureText(failedText, error), true);
    }
  });
}

// The connection while the service answers, null otherwise.
let service = null;

function requireService() {
  if (!service) throw new Error(NOT_RUNNING);
  return service;
}

function onPush(result) {
  if (result.method !== "doriStatusChanged" || !service) return;
  const item = document.createElement("li");
  item.textContent = "Token " + result.deviceId + (result.status !== 0 ? " inserted" : " removed");
  $("events").prepend(item);
  listTokens(service).catch((error) => show("status", failureText("The tokens could not be listed.", error), true));
}

// The tokens and a verified PIN belong to the service that stopped.
function onServiceStopped() {
  service = null;
  $("token").replaceChildren();
  show("pin-result", "");
  show("status", NOT_RUNNING, true);
  setTimeout(connect, RETRY_MS);
}

async function connect() {
  const socket = await openAnyPort();
  if (!socket) {
    show("status", NOT_RUNNING, true);
    setTimeout(connect, RETRY_MS);
    return;
  }
  service = new Service(socket, onPush, onServiceStopped);
  show("status", "Connected to the signing service.");
  try {
    await listTokens(service);
  } catch (error) {
    show("status", failureText("The tokens could not be listed.", error), true);
  }
}

whenClicked("verify", "pin-result", () => verifyPin(requireService()), "PIN verified.", "The PIN was not verified.");
whenClicked("sign", "sign-result", () => sign(requireService()), "Signed.", "The text was not signed.");
$("token").addEventListener("change", () => show("pin-result", ""));
connect();
