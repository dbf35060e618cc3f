// Lists every record of a WARC file as webrecorder's warcio reads it, one JSON object a line:
// type, target address, record id, declared digests, the digests of the bytes warcio hands back
// (whole block, and the HTTP payload as stored, before any content decoding), HTTP status and type.
// The file is read twice: once with the blocks left whole, once with their HTTP heads parsed.
//
//   node list-warc.mjs FILE
import { WARCParser } from "warcio";
import { createHash } from "node:crypto";
import fs from "node:fs";

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
function sha1(bytes) {
  const digest = createHash("sha1").update(bytes).digest();
  let out = "", buffer = 0, bits = 0;
  for (const b of digest) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out += alphabet[(buffer >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
  return "sha1:" + out;
}

const file = process.argv[2];
const blocks = [];
for await (const record of WARCParser.iterRecords(fs.createReadStream(file), { parseHttp: false })) {
  blocks.push(sha1(await record.readFully(false)));
}
let n = 0;
for await (const record of WARCParser.iterRecords(fs.createReadStream(file), { parseHttp: true })) {
  const row = {
    type: record.warcType,
    uri: record.warcTargetURI ?? "",
    id: record.warcHeader("WARC-Record-ID"),
    blockDigest: record.warcBlockDigest ?? "",
    block: blocks[n++],
  };
  if (record.httpHeaders) {
    row.payloadDigest = record.warcPayloadDigest ?? "";
    row.payload = sha1(await record.readFully(false));
    row.status = Number(record.httpHeaders.statusCode);
    row.contentType = record.httpHeaders.headers.get("Content-Type") ?? "";
  } else {
    await record.skipFully();
  }
  process.stdout.write(JSON.stringify(row) + "\n");
}
if (n !== blocks.length) {
  console.error(`the two readings disagree: ${blocks.length} and ${n} records`);
  process.exit(1);
}
