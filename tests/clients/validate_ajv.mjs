// Validates scenario files against deckhost's schema with ajv, as a scenario
// writer's CI would: node validate_ajv.mjs SCHEMA FILE... prints, per file,
// the JSON pointers ajv refuses it at (a key's own pointer for a key that is
// not allowed), as one JSON object: {"file": ["/timeline/1/frame", ...]}.
import Ajv2020 from "ajv/dist/2020.js";
import { readFileSync } from "node:fs";

const [schemaFile, ...files] = process.argv.slice(2);
const ajv = new Ajv2020({ allErrors: true });
const validate = ajv.compile(JSON.parse(readFileSync(schemaFile, "utf8")));

const escape = (key) => String(key).replace(/~/g, "~0").replace(/\//g, "~1");
const results = {};
for (const file of files) {
  const started = process.hrtime.bigint();
  const ok = validate(JSON.parse(readFileSync(file, "utf8")));
  const pointers = new Set();
  for (const error of ok ? [] : validate.errors) {
    const key = error.params.additionalProperty ?? error.params.propertyName;
    pointers.add(key === undefined ? error.instancePath : `${error.instancePath}/${escape(key)}`);
  }
  results[file] = [...pointers];
}
process.stdout.write(JSON.stringify(results));
