// Reference outputs of the face networks, computed by the model package's own
// JavaScript pipeline on the pure-JS CPU backend of TensorFlow.js.
// Usage: node golden.js NPM_PREFIX CROPS_JSON PPM_DIR > face_golden.json
'use strict';
const fs = require('fs');
const path = require('path');

const usage = 'usage: node golden.js NPM_PREFIX CROPS_JSON PPM_DIR\n' +
  'Prints the face networks\' reference outputs for the crops (PPM_DIR/NAME.ppm)\n' +
  'as JSON; make-golden.sh runs it.\n';
const args = process.argv.slice(2);
if (args[0] === '--help' || args[0] === '-h') {
  process.stdout.write(usage);
  process.exit(0);
}
const [npmPrefix, cropsFile, ppmDir] = args;
if (!ppmDir || args.length > 3) {
  process.stderr.write('golden.js: wants NPM_PREFIX CROPS_JSON PPM_DIR (see --help)\n');
  process.exit(2);
}
const modules = path.join(npmPrefix, 'node_modules');
const tf = require(path.join(modules, '@tensorflow/tfjs'));
const faceapi = require(path.join(modules, '@vladmandic/face-api/dist/face-api.node-wasm.js'));

// Binary PPM (P6, maxval 255) into an int32 [h, w, 3] RGB tensor, plus the
// FNV-1a hash of its bytes so the C++ side can prove it decoded the same pixels.
function readPpm(file) {
  const bytes = fs.readFileSync(file);
  const header = bytes.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error(`${file}: not a binary 8-bit PPM`);
  const width = Number(header[1]);
  const height = Number(header[2]);
  const pixels = bytes.subarray(header[0].length, header[0].length + width * height * 3);
  let hash = 0x811c9dc5;
  for (const b of pixels) hash = Math.imul(hash ^ b, 0x01000193) >>> 0;
  return { tensor: tf.tensor3d(new Int32Array(pixels), [height, width, 3], 'int32'), hash, width, height };
}

const round = (v, digits) => Number(v.toFixed(digits));

async function main() {
  await tf.setBackend('cpu');
  await tf.ready();
  const modelDir = path.join(modules, '@vladmandic/face-api/model');
  await faceapi.nets.tinyFaceDetector.loadFromDisk(modelDir);
  await faceapi.nets.faceLandmark68Net.loadFromDisk(modelDir);
  await faceapi.nets.faceRecognitionNet.loadFromDisk(modelDir);

  const { crops } = JSON.parse(fs.readFileSync(cropsFile, 'utf8'));
  const out = { package: `@vladmandic/face-api ${faceapi.version.faceapi || faceapi.version}`,
    backend: tf.getBackend(), crops: [] };
  for (const crop of crops) {
    const img = readPpm(path.join(ppmDir, `${crop.name}.ppm`));
    const entry = { name: crop.name, image: crop.image, rect: crop.rect, fnv1a: img.hash };
    for (const inputSize of crop.detect || []) {
      const options = new faceapi.TinyFaceDetectorOptions({ inputSize, scoreThreshold: 0.5 });
      const found = await faceapi.nets.tinyFaceDetector.locateFaces(img.tensor, options);
      entry[`detect${inputSize}`] = found.map((d) => [d.box.x, d.box.y, d.box.width, d.box.height, d.score]
        .map((v) => round(v, 6)));
    }
    if (crop.landmarks) {
      const marks = await faceapi.nets.faceLandmark68Net.detectLandmarks(img.tensor);
      entry.landmarks = marks.positions.flatMap((p) => [round(p.x, 6), round(p.y, 6)]);
    }
    if (crop.descriptor) {
      const descriptor = await faceapi.nets.faceRecognitionNet.computeFaceDescriptor(img.tensor);
      entry.descriptor = Array.from(descriptor, (v) => round(v, 9));
    }
    img.tensor.dispose();
    out.crops.push(entry);
  }
  process.stdout.write(`${JSON.stringify(out, null, 1)}\n`);
}

main().catch((err) => {
  process.stderr.write(`${err.stack || err}\n`);
  process.exit(1);
});
