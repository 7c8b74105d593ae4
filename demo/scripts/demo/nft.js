// The player's NFTs: asked once at launch from every enabled network's GameNFT contracts through
// the chain client; the sorted ids arrive at a later frame. The player's address is the text
// member "demo_player" of the contracts' address map.
export function listNfts(gi) {
  const chain = gi.Etherenum;
  // A host without the chain client's type shows scripts no queries.
  if (!chain || typeof chain.GetNFTLst !== 'function') {
    Logger.Info('demo nfts', 'no chain client');
    return;
  }
  const player = chain.GetContractAddr('demo_player');
  if (!player) {
    Logger.Info('demo nfts', 'no player address in the contracts');
    return;
  }
  Logger.Info('demo nfts asked', 'owner ' + player);
  chain.GetNFTLst(player, (ids) => {
    const out = [];
    for (let i = 0; i < ids.Count; i++) out.push(ids.get_Item(i).toString());
    Logger.Info('demo nfts', 'owner ' + player, out.length + ' ids', out.length ? out.join(',') : 'none');
  });
}
