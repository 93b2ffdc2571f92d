// Says whether a Node version meets every "engines.node" range of the lock file's packages.
// Usage: node scripts/node-basta.cjs VERSION [LOCK_FILE]. Exits 0 when it does; otherwise prints the
// packages it does not meet and exits 1. Plain old JavaScript, so that any Node can run it: it runs
// before the right one is known.
'use strict';
var fs = require('fs');
var path = require('path');

function partes(texto) {
  var m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?(?:-[0-9A-Za-z.-]+)?$/.exec(texto);
  if (!m) return null;
  var n = [m[1], m[2], m[3]].map(function (p) {
    return p === undefined || /^[xX*]$/.test(p) ? null : Number(p);
  });
  return n;
}

function comparar(a, b) {
  for (var i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// The lowest version a partial one stands for, and the first one past it ("1.2" spans 1.2.0 to 1.3.0).
function desde(p) {
  return [p[0] || 0, p[1] || 0, p[2] || 0];
}
function pasado(p) {
  if (p[0] === null) return [Infinity, 0, 0];
  if (p[1] === null) return [p[0] + 1, 0, 0];
  if (p[2] === null) return [p[0], p[1] + 1, 0];
  return [p[0], p[1], p[2] + 1];
}

// One comparator ("^20.19.0", ">= 14", "~1.2", "1.x") as the half-open interval [bajo, alto).
function intervalo(op, p) {
  var infinito = [Infinity, 0, 0];
  switch (op) {
    case '>=':
      return [desde(p), infinito];
    case '>':
      return [pasado(p), infinito];
    case '<':
      return [[0, 0, 0], desde(p)];
    case '<=':
      return [[0, 0, 0], pasado(p)];
    case '~':
      return [desde(p), p[1] === null ? pasado(p) : [p[0], p[1] + 1, 0]];
    case '^': {
      var d = desde(p);
      if (d[0] > 0 || p[1] === null) return [d, [d[0] + 1, 0, 0]];
      if (d[1] > 0 || p[2] === null) return [d, [0, d[1] + 1, 0]];
      return [d, [0, 0, d[2] + 1]];
    }
    default:
      return [desde(p), pasado(p)];
  }
}

function cumple(version, rango) {
  var v = partes(version.trim());
  if (!v || v.indexOf(null) >= 0) return false;
  return rango.split('||').some(function (alternativa) {
    var piezas = alternativa.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1').split(/\s+/).filter(Boolean);
    if (piezas.length === 0) return true;
    return piezas.every(function (pieza) {
      var m = /^(>=|<=|>|<|=|\^|~)?(.*)$/.exec(pieza);
      var p = partes(m[2]);
      if (!p) return false;
      var i = intervalo(m[1] || '=', p);
      return comparar(v, i[0]) >= 0 && comparar(v, i[1]) < 0;
    });
  });
}

function sinCumplir(version, lock) {
  var faltan = [];
  var paquetes = lock.packages || {};
  Object.keys(paquetes).forEach(function (clave) {
    var paquete = paquetes[clave];
    // Optional packages are the other platforms' binaries; they are not installed here.
    if (paquete.optional || !paquete.engines || typeof paquete.engines.node !== 'string') return;
    if (!cumple(version, paquete.engines.node)) {
      faltan.push((clave.replace(/^.*node_modules\//, '') || 'the project') + ' needs ' + paquete.engines.node);
    }
  });
  return faltan;
}

module.exports = { cumple: cumple, sinCumplir: sinCumplir };

if (require.main === module) {
  var version = process.argv[2] || '';
  var archivo = process.argv[3] || path.join(__dirname, '..', 'package-lock.json');
  var faltan = sinCumplir(version, JSON.parse(fs.readFileSync(archivo, 'utf8')));
  faltan.forEach(function (f) {
    console.log('Node ' + version + ': ' + f);
  });
  process.exit(faltan.length ? 1 : 0);
}
