// The scenario schema in an editor: the JSON language service that editors
// are built on, given deckhost's schema as an editor setting gives it,
// completes a step's verbs and a reference's units, shows a verb's
// description on hover, and marks a misspelled verb on its key.
//
// Usage: node editor_test.mjs SCHEMA
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import languageService from "vscode-json-languageservice";

const { getLanguageService, TextDocument } = languageService;

const schemaFile = process.argv[2];
const schema = JSON.parse(readFileSync(schemaFile, "utf8"));
const uri = "file:///scenario.schema.json";
const service = getLanguageService({
  schemaRequestService: () => Promise.resolve(readFileSync(schemaFile, "utf8")),
});
service.configure({ validate: true, schemas: [{ uri, fileMatch: ["*.json"], schema }] });

// The document with the cursor at "|", and the service's view of it.
function open(textWithCursor) {
  const offset = textWithCursor.indexOf("|");
  const text = textWithCursor.replace("|", "");
  const document = TextDocument.create("file:///sortie.json", "json", 1, text);
  return { document, json: service.parseJSONDocument(document), at: document.positionAt(offset) };
}

// The verbs, as the schema's steps name them: one "anyOf" branch each.
const verbs = schema.$defs.step.anyOf.map((branch) => branch.required[0]);

test("completion at a step's key lists every verb", async () => {
  const { document, json, at } = open('{"timeline": [{"frame": 1, |}]}');
  const labels = (await service.doComplete(document, at, json)).items.map((item) => item.label);
  assert.ok(verbs.length >= 16, verbs.join(" "));
  for (const verb of verbs) {
    assert.ok(labels.includes(verb), `${verb} not offered: ${labels.join(" ")}`);
  }
});

test("completion at a reference's unit lists the units", async () => {
  const { document, json, at } = open('{"timeline": [{"frame": 1, "expect": "L:Test1,|"}]}');
  const labels = (await service.doComplete(document, at, json)).items.map((item) => item.label);
  for (const unit of ["bool", "number", "feet per second squared", "degrees", "percent"]) {
    assert.ok(labels.some((label) => label.endsWith(`,${unit}"`) || label.endsWith(`,${unit}`)),
      `${unit} not offered: ${labels.join(" ")}`);
  }
});

test("hover on a verb shows its description", async () => {
  const { document, json, at } = open('{"timeline": [{"frame": 1, "send_e|vent": "EVENT_DUMP_SWITCH"}]}');
  const hover = await service.doHover(document, at, json);
  const shown = JSON.stringify(hover.contents);
  assert.match(shown, /send an event, from the scenario/);
});

test("a misspelled verb is marked on its key", async () => {
  const text = '{"timeline": [{"frame": 1, "sned_event": "EVENT_DUMP_SWITCH"}]}';
  const { document, json } = open(text + "|");
  const diagnostics = await service.doValidation(document, json);
  const key = text.indexOf('"sned_event"');
  const onKey = diagnostics.filter((d) => document.offsetAt(d.range.start) === key);
  assert.ok(onKey.length > 0, JSON.stringify(diagnostics));
  assert.match(onKey[0].message, /sned_event/);
});

test("a valid scenario gets no diagnostic", async () => {
  const text = readFileSync(new URL("../../scenarios/catapult.json", import.meta.url), "utf8");
  const { document, json } = open(text + "|");
  const diagnostics = await service.doValidation(document, json);
  assert.deepEqual(diagnostics.map((d) => d.message), []);
});
