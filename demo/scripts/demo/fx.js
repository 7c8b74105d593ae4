// Q32.32 helpers: the world speaks raw 64-bit fixed-point values (BigInt in scripts).
export const ONE = 1n << 32n;

// A script number as a raw Q32.32 value (rounded to the 2^-32 grid).
export function fx(n) {
  return BigInt(Math.round(n * 4294967296));
}

// A raw Q32.32 value as a script number.
export function num(raw) {
  return Number(raw) / 4294967296;
}

export function vec(x, y, z) {
  return new GCore.FVector3(fx(x), fx(y), fx(z));
}

export function show(v) {
  return '(' + num(v.X).toFixed(2) + ', ' + num(v.Y).toFixed(2) + ', ' + num(v.Z).toFixed(2) + ')';
}

// Distance on the ground plane between two vectors, as a script number.
export function flatDistance(a, b) {
  const dx = num(a.X) - num(b.X);
  const dz = num(a.Z) - num(b.Z);
  return Math.sqrt(dx * dx + dz * dz);
}
