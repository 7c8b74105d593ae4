// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

// The game's NFT contract as the host reads it: every owner's token ids, the subset of a list of
// ids that is authorised for play, and the Transfer event.
contract GameNFT {
    event Transfer(address indexed from, address indexed to, uint256 indexed tokenId);

    address public minter;
    bool public paused;
    mapping(uint256 => address) public ownerOf;
    mapping(uint256 => bool) public authorised;
    mapping(address => uint256[]) private owned;

    constructor() {
        minter = msg.sender;
    }

    function mint(address to, uint256 id, bool auth) external {
        require(msg.sender == minter, "not the minter");
        require(to != address(0) && ownerOf[id] == address(0), "already minted");
        ownerOf[id] = to;
        authorised[id] = auth;
        owned[to].push(id);
        emit Transfer(address(0), to, id);
    }

    function transfer(address to, uint256 id) external {
        require(ownerOf[id] == msg.sender, "not the owner");
        require(to != address(0), "no receiver");
        uint256[] storage list = owned[msg.sender];
        for (uint256 i = 0; i < list.length; i++) {
            if (list[i] == id) {
                list[i] = list[list.length - 1];
                list.pop();
                break;
            }
        }
        ownerOf[id] = to;
        owned[to].push(id);
        emit Transfer(msg.sender, to, id);
    }

    function setPaused(bool p) external {
        require(msg.sender == minter, "not the minter");
        paused = p;
    }

    function getAllNfts(address owner) external view returns (uint256[] memory) {
        return owned[owner];
    }

    function getAuthIds(uint256[] calldata ids) external view returns (uint256[] memory) {
        require(!paused, "paused");
        uint256 n = 0;
        for (uint256 i = 0; i < ids.length; i++) {
            if (authorised[ids[i]]) n++;
        }
        uint256[] memory out = new uint256[](n);
        uint256 k = 0;
        for (uint256 i = 0; i < ids.length; i++) {
            if (authorised[ids[i]]) out[k++] = ids[i];
        }
        return out;
    }
}
